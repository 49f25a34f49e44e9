// The readers of the kernel's socket tables and process figures under /proc, on table text.

#include <gtest/gtest.h>

#include "platform/port_listeners.h"
#include "platform/process_stats.h"

namespace {

constexpr const char* kTcp =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
    "   0: 0100007F:4A21 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 39696 1 0 100 0 0 10 0\n"
    "   1: 00000000:4A21 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 4153 1 0 100 0 0 10 0\n"
    "   2: 0100007F:4A21 0100007F:D2F0 01 00000000:00000000 00:00000000 00000000  1000        0 51234 1 0 20 4 30 10 -1\n"
    "   3: 0100007F:4A22 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 777 1 0 100 0 0 10 0\n"
    "   4: 0100007F:4A21 0100007F:D2F2 06 00000000:00000000 03:00001234 00000000     0        0 0 3 0\n"
    "   5: 0100007F:zz21 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 888 1\n"
    "   6: 0100007F:4A21 00000000:0000 0A\n";

constexpr const char* kTcp6 =
    "  sl  local_address                         remote_address                        st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
    "   0: 00000000000000000000000001000000:4A21 00000000000000000000000000000000:0000 0A 00000000:00000000 00:00000000 00000000   65534        0 9001 1 0 100 0 0 10 0\n";

TEST(ProcReaders, ListeningSocketsOfAPort) {
  struct Case {
    const char* name;
    const char* table;
    std::uint16_t port;
    std::vector<std::uint64_t> inodes;
    std::vector<std::uint32_t> uids;
  };
  // Port 80 appears in no row. A table with only a header, or an empty one, gives no sockets
  // rather than an error.
  const Case cases[] = {
      {"loopback and any address listen; the connection and the TIME_WAIT do not", kTcp, 0x4A21,
       {39696, 4153}, {1000, 0}},
      {"another port", kTcp, 0x4A22, {777}, {1000}},
      {"nothing on the port", kTcp, 80, {}, {}},
      {"IPv6", kTcp6, 0x4A21, {9001}, {65534}},
      {"header only", "  sl  local_address rem_address   st\n", 0x4A21, {}, {}},
      {"empty", "", 0x4A21, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint64_t> inodes;
    std::vector<std::uint32_t> uids;
    // Inodes and uids are collected in the returned order, so the expectations also fix the order
    // of the rows.
    for (const auto& s : platform::parse_listening_sockets(c.table, c.port)) {
      inodes.push_back(s.inode);
      uids.push_back(s.uid);
    }
    EXPECT_EQ(inodes, c.inodes);
    EXPECT_EQ(uids, c.uids);
  }
}

// A connection to 127.0.0.1 goes to a socket bound to that very address before one bound to any
// address, and never to one bound elsewhere on the port.
TEST(ProcReaders, WhatAConnectionToLoopbackReaches) {
  using platform::LoopbackReach;
  using Bytes = std::vector<unsigned char>;
  // Builds a 16-byte IPv6 address by padding the given tail with leading zeros, e.g. v6({1}) is
  // ::1.
  auto v6 = [](std::initializer_list<unsigned char> tail) {
    Bytes bytes(16 - tail.size(), 0);
    bytes.insert(bytes.end(), tail);
    return bytes;
  };
  struct Reach {
    const char* name;
    Bytes address;
    bool v6only;
    LoopbackReach want;
  };
  const Reach addresses[] = {
      {"127.0.0.1", {127, 0, 0, 1}, false, LoopbackReach::exact},
      {"0.0.0.0", {0, 0, 0, 0}, false, LoopbackReach::any_address},
      {"127.0.0.2", {127, 0, 0, 2}, false, LoopbackReach::none},
      {"a network address", {192, 168, 1, 5}, false, LoopbackReach::none},
      {"::ffff:127.0.0.1", v6({0xFF, 0xFF, 127, 0, 0, 1}), false, LoopbackReach::exact},
      {"::", v6({}), false, LoopbackReach::any_address},
      {":: IPv6 only", v6({}), true, LoopbackReach::none},
      {"::1", v6({1}), false, LoopbackReach::none},
      {"::ffff:127.0.0.2", v6({0xFF, 0xFF, 127, 0, 0, 2}), false, LoopbackReach::none},
  };
  for (const auto& c : addresses) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(platform::loopback_reach(c.address, c.v6only), c.want);
  }

  // The tables print each 32-bit word of the address in the machine's byte order.
  std::vector<LoopbackReach> reaches;
  for (const auto& s : platform::parse_listening_sockets(kTcp, 0x4A21)) {
    reaches.push_back(s.reach);
  }
  EXPECT_EQ(reaches, (std::vector{LoopbackReach::exact, LoopbackReach::any_address}));
  EXPECT_EQ(platform::parse_listening_sockets(kTcp6, 0x4A21).at(0).reach, LoopbackReach::none) << "::1";

  struct Pick {
    const char* name;
    std::vector<platform::ListeningSocket> sockets;
    std::vector<std::uint64_t> inodes;
  };
  const Pick picks[] = {
      {"ours on 127.0.0.1 and ::1, another's on 127.0.0.2",
       {{1, 1000, LoopbackReach::exact}, {2, 1000, LoopbackReach::none}, {3, 65534, LoopbackReach::none}}, {1}},
      {"any address behind the exact one", {{4, 0, LoopbackReach::any_address}, {5, 1000, LoopbackReach::exact}}, {5}},
      {"any address, IPv4 and IPv6", {{6, 1000, LoopbackReach::any_address}, {7, 1000, LoopbackReach::any_address}},
       {6, 7}},
      {"nothing where 127.0.0.1 lands: ours elsewhere", {{8, 1000, LoopbackReach::none}, {9, 65534, LoopbackReach::none}},
       {8}},
      {"nothing where 127.0.0.1 lands: another's elsewhere holds nothing", {{10, 65534, LoopbackReach::none}}, {}},
      {"another's where 127.0.0.1 lands", {{11, 65534, LoopbackReach::exact}, {12, 1000, LoopbackReach::none}}, {11}},
      {"nothing", {}, {}},
  };
  for (const auto& c : picks) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint64_t> inodes;
    // 1000 is the uid whose own sockets the pick may fall back to.
    for (const auto& s : platform::sockets_reached_from_loopback(c.sockets, 1000)) {
      inodes.push_back(s.inode);
    }
    EXPECT_EQ(inodes, c.inodes);
  }
}

TEST(ProcReaders, StatFields) {
  struct Case {
    const char* name;
    const char* text;
    std::optional<std::uint64_t> cpu_ticks, start_ticks;
    std::optional<std::uint32_t> session;
  };
  // The name runs to the last ')', so blanks and parentheses inside it do not shift the fields
  // that follow. cpu_ticks adds the 14th and 15th fields (16 + 148 = 164), start_ticks is the 22nd
  // field, and session is the 6th. A line that stops before the 22nd field gives nothing, even
  // though its CPU fields are present.
  const Case cases[] = {
      {"plain", "29019 (node) S 1 2 3 0 -1 4194304 275 0 339 0 16 148 0 0 20 0 1 0 148631 3133440 267 0\n",
       164, 148631, 3},
      {"a name with blanks and parentheses",
       "42 (my (odd) name) S 1 2 3 0 -1 0 0 0 0 0 7 3 0 0 20 0 1 0 99 1 2 0", 10, 99, 3},
      {"cut short", "42 (x) S 1 2 3 0 -1 0 0 0 0 0 7 3", std::nullopt, std::nullopt, std::nullopt},
      {"no name", "42 x S", std::nullopt, std::nullopt, std::nullopt},
      {"a field that is no number", "42 (x) S 1 2 3 0 -1 0 0 0 0 0 x 3 0 0 20 0 1 0 99 1", std::nullopt,
       std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto stat = platform::parse_proc_stat(c.text);
    EXPECT_EQ(stat ? std::optional(stat->cpu_ticks) : std::nullopt, c.cpu_ticks);
    EXPECT_EQ(stat ? std::optional(stat->start_ticks) : std::nullopt, c.start_ticks);
    EXPECT_EQ(stat ? std::optional(stat->session) : std::nullopt, c.session);
  }
  // statm's second field is the resident page count, and uptime's first number is seconds since
  // boot.
  EXPECT_EQ(platform::parse_statm_resident("765 439 411 5 0 123 0\n"), 439u);
  EXPECT_EQ(platform::parse_statm_resident("765"), std::nullopt);
  EXPECT_EQ(platform::parse_uptime_seconds("1502.88 1853.13\n"), 1502.88);
  EXPECT_EQ(platform::parse_uptime_seconds("x 1"), std::nullopt);
}

// The figures as procps computes them: the life from the start tick, whole seconds for the
// age, tenths of a percent cut, whole percents above 99.9.
TEST(ProcReaders, FiguresAsPsComputesThem) {
  struct Case {
    const char* name;
    platform::ProcStat stat;
    std::uint64_t pages;
    double uptime;
    std::uint64_t rss_kib, elapsed;
    double cpu;
  };
  const Case cases[] = {
      {"a tenth is cut, not rounded", {199, 10000}, 1000, 200.5, 4000, 100, 1.9},
      {"the life counts from the start tick", {100, 10050}, 1, 101.0, 4, 0, 200.0},
      {"started this very moment", {5, 20050}, 1, 200.5, 4, 0, 0.0},
      {"several processors", {150000, 0}, 10, 1000.0, 40, 1000, 150.0},
      {"just under a whole processor", {99950, 0}, 10, 1000.5, 40, 1000, 99.9},
      {"start after the clock (a reading race)", {10, 30000}, 10, 200.0, 40, 0, 0.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The arguments 100 and 4096 serve as clock ticks per second and page size in bytes, which is
    // what makes the expected figures above come out.
    const auto got = platform::compute_process_stats(c.stat, c.pages, c.uptime, 100, 4096);
    EXPECT_EQ(got.rss_kib, c.rss_kib);
    EXPECT_EQ(got.elapsed_seconds, c.elapsed);
    EXPECT_DOUBLE_EQ(got.cpu_percent, c.cpu);
  }
}

}  // namespace
