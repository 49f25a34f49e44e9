#pragma once
// Errors as values: a value, or one user-facing message written where the failure happened.

#include <string>
#include <utility>

#include <tl/expected.hpp>

template <class T>
using Result = tl::expected<T, std::string>;

/// Success or a failure message.
using Status = Result<void>;

/// The failure side of a Result: `return fail("读取配置失败: …");`
inline tl::unexpected<std::string> fail(std::string message) {
  return tl::unexpected<std::string>(std::move(message));
}

namespace result_detail {
template <class T>
T take(tl::expected<T, std::string>&& r) {
  return std::move(*r);
}
inline void take(tl::expected<void, std::string>&&) {}
}  // namespace result_detail

/// Evaluates a Result expression; on failure returns its message from the enclosing function.
/// For Result<void> the expression's value is void.
#define TRY(expr)                                                      \
  ({                                                                   \
    auto&& vexlan_try_result_ = (expr);                                \
    if (!vexlan_try_result_) {                                         \
      return ::tl::unexpected<std::string>(                            \
          std::move(vexlan_try_result_).error());                      \
    }                                                                  \
    ::result_detail::take(std::move(vexlan_try_result_));              \
  })
