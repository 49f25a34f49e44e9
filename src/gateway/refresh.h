#pragma once
// The gateway refresh every configuration writer ends with: a running gateway is restarted
// so that it reads what was just saved.

#include <string_view>

#include "base/result.h"

namespace gateway {

/// Restarts a running gateway after the section `label` of the configuration was saved.
/// A stopped gateway is left alone, and a refresh within 2.5 s of the last successful one is
/// skipped. Callers have released CONFIG_WRITE_LOCK; what they wrote stays written when the
/// refresh fails, and they pass its failure text on as their own.
Status refresh_gateway_after_config_save(std::string_view label);

}  // namespace gateway
