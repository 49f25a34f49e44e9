// Unpacking archives built in the test: unsafe names and links, modes, tar, the deployable folder.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zip.h>

#include "install/file_ops.h"
#include "install/install_fixture.h"
#include "support/zip_builder.h"

namespace {

namespace fs = std::filesystem;
using install_testing::InstallTest;
using store_testing::file_mode;
using store_testing::read_file;
using store_testing::write_file;
using testing_support::ZipBuilder;

// Builds zip and tar archives inside the test and unpacks them with install::extract_archive into
// a work folder. The tests check the returned deployable folder, the error texts, file modes,
// links and progress reports. Each test runs with umask 022, and the old umask is restored
// afterwards, so modes that fall back to the umask are predictable. unpack writes a ZipBuilder
// archive under the root and extracts it for a component with the node deploy kind. work_entries
// and trash_entries check that a failed unpack leaves no staging folder behind, neither in the
// work folder nor in the uninstall trash under the scratch root.
class ArchiveTest : public InstallTest {
 protected:
  void SetUp() override {
    InstallTest::SetUp();
    m_work = m_root / "work";
    fs::create_directories(m_work);
    // umask returns the previous mask, which TearDown puts back.
    m_old_umask = ::umask(022);
  }
  void TearDown() override {
    ::umask(m_old_umask);
    InstallTest::TearDown();
  }

  // The deploy kind is always kNodeDeploy here, whatever component name is passed.
  Result<fs::path> unpack(const ZipBuilder& zip, const std::string& name = "node.zip",
                          const std::string& component = "node") {
    const fs::path archive = m_root / name;
    const std::string written = zip.write(archive);
    // A non-empty string from write is the builder's own error; ADD_FAILURE records it but lets
    // the extraction run and report.
    if (!written.empty()) {
      ADD_FAILURE() << written;
    }
    return install::extract_archive({archive, component}, m_work, install::kNodeDeploy);
  }

  /// Names in the work folder: staging folders must not be left there.
  std::vector<std::string> work_entries() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(m_work)) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }

  std::vector<std::string> trash_entries() const {
    std::vector<std::string> names;
    std::error_code ec;
    // The error_code overloads make a missing trash folder give an empty list instead of throwing.
    for (fs::directory_iterator it(scratch_root() / "vexlan-uninstall-trash", ec), end; !ec && it != end;
         it.increment(ec)) {
      names.push_back(it->path().filename().string());
    }
    return names;
  }

  fs::path m_work;
  mode_t m_old_umask = 022;
};

TEST_F(ArchiveTest, NamesThatClimbOutAreRefusedAndNothingIsWrittenOutside) {
  struct Case {
    const char* name;
    const char* entry;
  };
  // Three name shapes: one leading "..", one that climbs out only after descending, and one
  // absolute path.
  for (const auto& c : std::vector<Case>{
           {"parent of the staging folder", "../evil.txt"},
           {"climbs after descending", "a/../../evil.txt"},
           {"absolute", "/tmp/vexlan-archive-test-evil.txt"},
       }) {
    SCOPED_TRACE(c.name);
    // A normal entry sits beside the bad one, so only the bad name can cause the refusal.
    auto result = unpack(ZipBuilder().file("bin/node", "#!/bin/sh\n").file(c.entry, "evil"));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "zip 资源包含非法路径");
    EXPECT_FALSE(fs::exists(m_root / "evil.txt"));
    EXPECT_FALSE(fs::exists("/tmp/vexlan-archive-test-evil.txt"));
    // Even a refused archive must leave neither its staging folder in the work folder nor a copy
    // in the trash.
    EXPECT_TRUE(work_entries().empty()) << "the staging folder is gone";
    EXPECT_TRUE(trash_entries().empty()) << "and deleted from the trash";
  }
}

TEST_F(ArchiveTest, ANameThatStaysInsideIsAcceptedAndTheFolderIsDeployable) {
  // "a/../b.txt" resolves to b.txt, which stays inside, so the entry is kept.
  auto result = unpack(ZipBuilder().file("bin/node", "node", 0755).file("a/../b.txt", "b"));
  ASSERT_TRUE(result) << result.error();
  // The top level holds bin and b.txt, more than one entry, so the result is the extract folder
  // itself.
  EXPECT_EQ(*result, m_work / "extract");
  EXPECT_EQ(read_file(m_work / "extract" / "b.txt"), "b");
  EXPECT_EQ(work_entries(), std::vector<std::string>{"extract"});
  // Two entries give the start report 0, one report per entry (50, then 100), and a closing 100.
  EXPECT_EQ(progress_of("node-deploy"), (std::vector<int>{0, 50, 100, 100}));
}

// Unix modes sit in the high 16 bits of the external attributes and lose set-id and sticky bits.
// For example, (S_IFREG|04755)<<16 becomes 0755. The DOS bits map to fixed modes. Zero attributes,
// and hosts other than Unix and DOS, give 0666 under umask 022, which is 0644.
TEST_F(ArchiveTest, EntryModesAreMaskedAndDosAttributesMapped) {
  struct Case {
    const char* name;
    unsigned system;
    unsigned attributes;
    unsigned want;
  };
  const std::vector<Case> cases = {
      {"unix 04755 loses set-id", ZIP_OPSYS_UNIX, (S_IFREG | 04755u) << 16, 0755},
      {"unix sticky and all bits", ZIP_OPSYS_UNIX, (S_IFREG | 07777u) << 16, 0777},
      {"unix 0640 kept", ZIP_OPSYS_UNIX, (S_IFREG | 0640u) << 16, 0640},
      {"dos read-only", ZIP_OPSYS_DOS, 0x01 | 0x20, 0444},
      {"dos archive bit", ZIP_OPSYS_DOS, 0x20, 0664},
      {"dos folder bit on a file entry", ZIP_OPSYS_DOS, 0x10, 0775},
      {"zero attributes take the umask", ZIP_OPSYS_UNIX, 0, 0644},
      {"other hosts take the umask", 19 /* OS X */, 0x01u | (0600u << 16), 0644},
  };
  // All cases go into one archive as f0, f1 and so on, so the index ties each file back to its
  // case.
  ZipBuilder zip;
  zip.file("bin/node", "node");
  for (std::size_t i = 0; i < cases.size(); ++i) {
    zip.file_with_attributes("f" + std::to_string(i), "x", cases[i].system, cases[i].attributes);
  }
  auto result = unpack(zip);
  ASSERT_TRUE(result) << result.error();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(file_mode(*result / ("f" + std::to_string(i))), cases[i].want);
  }
}

// Links whose targets stay inside are made as real symlinks: a chain, one pointing at a target
// that does not exist yet, and "." all stay. Everything sits under the single top folder pkg,
// which is returned.
TEST_F(ArchiveTest, LinksThatStayInsideAreKeptAsLinks) {
  auto result = unpack(ZipBuilder()
                           .file("pkg/bin/node-real", "node", 0755)
                           .link("pkg/bin/node", "node-real")
                           .link("pkg/lib/chain-a", "chain-b")
                           .link("pkg/lib/chain-b", "../bin/node-real")
                           .link("pkg/lib/dangling", "not-there-yet")
                           .link("pkg/self", "."));
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(*result, m_work / "extract" / "pkg");
  EXPECT_TRUE(fs::is_symlink(*result / "bin" / "node"));
  EXPECT_EQ(fs::read_symlink(*result / "bin" / "node"), "node-real");
  // chain-a leads to chain-b and then to ../bin/node-real, so reading it gives that file's
  // content.
  EXPECT_EQ(read_file(*result / "lib" / "chain-a"), "node");
  EXPECT_TRUE(fs::is_symlink(*result / "lib" / "dangling"));
}

// Links that lead outside are not created, and each one is logged, but the unpack still succeeds.
// The outside folder must stay empty in every case.
TEST_F(ArchiveTest, LinksThatLeadOutAreLeftOutWithAWarning) {
  const fs::path outside = m_root / "outside";
  fs::create_directories(outside);
  struct Case {
    const char* name;
    ZipBuilder zip;
    std::vector<std::string> left_out;  // "{entry} -> {target}"
    std::vector<std::string> kept;      // links still there
  };
  std::vector<Case> cases;
  cases.push_back({"relative link above the folder", ZipBuilder().file("bin/node", "n").link("up", "../../outside"),
                   {"up -> ../../outside"}, {}});
  cases.push_back({"absolute link", ZipBuilder().file("bin/node", "n").link("etc", "/etc/passwd"),
                   {"etc -> /etc/passwd"}, {}});
  // first points to ../b/second, which stays inside, so first is kept; second points to ../../..
  // from b, which lands above the extract folder.
  cases.push_back({"chain whose end climbs out",
                   ZipBuilder().file("bin/node", "n").link("a/first", "../b/second").link("b/second", "../../.."),
                   {"b/second -> ../../.."}, {"a/first"}});
  // Read as text, ../p/p/p/../../.. from q ends at the extract folder. But p points to ".", so
  // p/p/p is the extract folder itself, and the first ".." already leaves it.
  cases.push_back({"climbs out only once links are followed",
                   ZipBuilder().file("bin/node", "n").link("p", ".").link("q/x", "../p/p/p/../../..").folder("q/"),
                   {"q/x -> ../p/p/p/../../.."}, {"p"}});
  cases.push_back({"dangling link outside", ZipBuilder().file("bin/node", "n").link("gone", "../../nowhere/x"),
                   {"gone -> ../../nowhere/x"}, {}});
  // The link escape is skipped, so escape/planted.txt is written into a real folder inside the
  // extract folder (checked after the loop).
  cases.push_back({"a file where the link would have been",
                   ZipBuilder().file("bin/node", "n").link("escape", outside.string()).file("escape/planted.txt", "in"),
                   {"escape -> " + outside.string()}, {}});
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = unpack(c.zip);
    ASSERT_TRUE(result) << result.error();
    EXPECT_TRUE(fs::is_empty(outside));
    const auto lines = logged();
    for (const std::string& link : c.left_out) {
      EXPECT_NE(std::find(lines.begin(), lines.end(), "[安装] 已跳过指向解压目录之外的链接: " + link), lines.end())
          << link;
      // The entry name is the text before " -> ", and no symlink may exist under it.
      EXPECT_FALSE(fs::is_symlink(*result / link.substr(0, link.find(" -> "))));
    }
    for (const std::string& link : c.kept) {
      EXPECT_TRUE(fs::is_symlink(*result / link)) << link;
    }
  }
  EXPECT_EQ(read_file(m_work / "extract" / "escape" / "planted.txt"), "in");
}

// Writing through a link that points inside is refused too: a file or folder under the link
// escape, or a file that would replace the link bin/node ("./bin/node" names the same path). The
// whole unpack fails and the work folder stays empty.
TEST_F(ArchiveTest, WritesThroughALinkAreRefused) {
  struct Case {
    const char* name;
    ZipBuilder zip;
  };
  std::vector<Case> cases;
  cases.push_back({"file written through a link", ZipBuilder().folder("lib/").link("escape", "lib").file("escape/f", "x")});
  cases.push_back({"folder made through a link", ZipBuilder().folder("lib/").link("escape", "lib").folder("escape/sub/")});
  cases.push_back({"file replacing a link", ZipBuilder().file("bin/node-real", "n").link("bin/node", "node-real").file("./bin/node", "evil")});
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = unpack(c.zip);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "zip 资源包含非法路径");
    EXPECT_TRUE(work_entries().empty());
  }
}

TEST_F(ArchiveTest, AFailedEntryIsNamedInTheFailure) {
  // A folder entry where a file of the same name was written first.
  auto result = unpack(ZipBuilder().file("bin/node", "n").file("pkg/lib", "file").folder("pkg/lib/sub/"));
  // The folder entry pkg/lib/sub/ cannot be made under the file pkg/lib, so the system returns
  // ENOTDIR (20), and the error names the entry.
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "创建目录失败 (pkg/lib/sub/): Not a directory (os error 20)");
}

TEST_F(ArchiveTest, UpperCaseZipIsUnzippedAndTgzGoesThroughTar) {
  // The .ZIP extension is matched in any case; the single top folder node-v22 is returned.
  auto zipped = unpack(ZipBuilder().file("node-v22/bin/node", "n", 0755), "NODE.ZIP");
  ASSERT_TRUE(zipped) << zipped.error();
  EXPECT_EQ(*zipped, m_work / "extract" / "node-v22");

  const fs::path tree = m_root / "tree";
  write_file(tree / "node-v22.9.0-linux-x64" / "bin" / "node", "tar node");
  // czf makes a gzip tar and cJf an xz tar; the second letter chooses the archive name.
  for (const char* flags : {"czf", "cJf"}) {
    SCOPED_TRACE(flags);
    const fs::path archive = m_root / (flags[1] == 'z' ? "node.tgz" : "node.tar.xz");
    const std::string command = "tar -" + std::string(flags) + " '" + archive.string() + "' -C '" +
                                tree.string() + "' node-v22.9.0-linux-x64";
    ASSERT_EQ(std::system(command.c_str()), 0);
    auto tarred = install::extract_archive({archive, "node"}, m_work, install::kNodeDeploy);
    ASSERT_TRUE(tarred) << tarred.error();
    EXPECT_EQ(*tarred, m_work / "extract" / "node-v22.9.0-linux-x64");
    EXPECT_EQ(read_file(*tarred / "bin" / "node"), "tar node");
    // The second extraction replaces the first, so only extract is left.
    EXPECT_EQ(work_entries(), std::vector<std::string>{"extract"}) << "the previous extraction is replaced";
  }

  // A broken gzip stream fails with a message that mentions gzip, and the previous extraction
  // stays in place.
  write_file(m_root / "broken.tgz", "not a gzip stream");
  auto broken = install::extract_archive({m_root / "broken.tgz", "node"}, m_work, install::kNodeDeploy);
  ASSERT_FALSE(broken);
  EXPECT_NE(broken.error().find("gzip"), std::string::npos) << broken.error();
  EXPECT_TRUE(fs::exists(m_work / "extract" / "node-v22.9.0-linux-x64")) << "the previous extraction stays";
}

TEST_F(ArchiveTest, AnEmptyZipReportsZeroAndHundredThenNoDeployableFolder) {
  const fs::path archive = m_root / "OpenClaw.zip";
  // A 22-byte zip with no entries: progress reports only 0 and the closing 100, and no deployable
  // folder is found.
  write_file(archive, std::string("PK\x05\x06", 4) + std::string(18, '\0'));
  auto result = install::extract_archive({archive, "openclaw"}, m_work, install::kOpenclawDeploy);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "解压 openclaw 资源后未找到可部署目录: " + (m_work / "extract").string());
  EXPECT_EQ(progress_of("openclaw-deploy"), (std::vector<int>{0, 100}));
}

// The same package tree is accepted one folder down, rejected two folders down, and rejected at
// the top level for the component skills; each error names the component passed in.
TEST_F(ArchiveTest, APackageOneLevelDownIsFoundTwoLevelsDownIsNot) {
  auto package = [](const std::string& top) {
    return ZipBuilder()
        .file(top + "openclaw.mjs", "// entry")
        .folder(top + "dist/")
        .file(top + "node_modules/x/package.json", "{}");
  };
  auto one = unpack(package("openclaw-2026.5.7/"), "OpenClaw.zip", "openclaw");
  ASSERT_TRUE(one) << one.error();
  EXPECT_EQ(*one, m_work / "extract" / "openclaw-2026.5.7");

  auto two = unpack(package("outer/inner/"), "OpenClaw.zip", "openclaw");
  ASSERT_FALSE(two);
  EXPECT_EQ(two.error(), "解压 openclaw 资源后未找到可部署目录: " + (m_work / "extract").string());

  auto other = unpack(package(""), "OpenClaw.zip", "skills");
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error(), "解压 skills 资源后未找到可部署目录: " + (m_work / "extract").string());
}

TEST_F(ArchiveTest, AMissingOrBrokenArchiveFailsWithItsText) {
  // No deploy kind is given here; a missing file fails with the system error text (errno 2).
  auto missing = install::extract_archive({m_root / "missing.zip", "node"}, m_work, std::nullopt);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "打开 zip 资源失败: No such file or directory (os error 2)");

  write_file(m_root / "broken.zip", "PK not really a zip");
  auto broken = install::extract_archive({m_root / "broken.zip", "node"}, m_work, std::nullopt);
  ASSERT_FALSE(broken);
  // Only the prefix is checked, since the rest comes from the zip library's parse error.
  EXPECT_TRUE(broken.error().starts_with("解析 zip 资源失败: ")) << broken.error();
  EXPECT_TRUE(work_entries().empty());
}

TEST_F(ArchiveTest, ZippedFolderTreeKeepsModesAndLinksUnderOneTop) {
  const fs::path tree = m_root / "tree";
  write_file(tree / "bin" / "node", "node");
  fs::permissions(tree / "bin" / "node", fs::perms(0755));
  write_file(tree / "include" / "node.h", "h");
  fs::create_symlink("node", tree / "bin" / "nodejs");
  fs::create_directories(tree / "share" / "empty");
  // zip_folder_tree puts the whole tree under the top folder name given; an empty string means it
  // succeeded.
  ASSERT_EQ(testing_support::zip_folder_tree(tree, "node-v22.0.0-linux-x64", m_root / "node.zip", true), "");

  auto result = install::extract_archive({m_root / "node.zip", "node"}, m_work, std::nullopt);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(*result, m_work / "extract" / "node-v22.0.0-linux-x64");
  // The executable mode, the relative link and the empty folder all come back through the zip.
  EXPECT_EQ(file_mode(*result / "bin" / "node"), 0755u);
  EXPECT_EQ(fs::read_symlink(*result / "bin" / "nodejs"), "node");
  EXPECT_TRUE(fs::is_directory(*result / "share" / "empty"));
  EXPECT_EQ(read_file(*result / "include" / "node.h"), "h");
}

// The name is "." plus the label and "-", then 17 digits, "-", and 16 lowercase hex digits: 34
// characters after the prefix. Two calls in a row differ.
TEST(UniqueStagingPath, HiddenNameWithMillisecondsAndRandomSuffix) {
  const auto a = install::unique_staging_path("/parent", "node-runtime");
  const auto b = install::unique_staging_path("/parent", "node-runtime");
  EXPECT_EQ(a.parent_path(), "/parent");
  EXPECT_NE(a, b);
  const std::string name = a.filename().string();
  ASSERT_TRUE(name.starts_with(".node-runtime-")) << name;
  const std::string rest = name.substr(std::string(".node-runtime-").size());
  ASSERT_EQ(rest.size(), 17u + 1 + 16) << rest;
  EXPECT_EQ(rest.find_first_not_of("0123456789"), 17u);
  EXPECT_EQ(rest[17], '-');
  EXPECT_EQ(rest.substr(18).find_first_not_of("0123456789abcdef"), std::string::npos);
}

}  // namespace
