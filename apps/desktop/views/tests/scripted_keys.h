// A key source the test sets by hand: the capture samples whatever `held` lists at that moment.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "apps/desktop/views/capture.h"

namespace vorlane::views::testing {

struct ScriptedKeys {
  std::shared_ptr<std::vector<hotkey::HotkeyToken>> held =
      std::make_shared<std::vector<hotkey::HotkeyToken>>();

  capture::KeySource source() const {
    return std::make_shared<const std::function<std::vector<hotkey::HotkeyToken>()>>(
        [held = held] { return *held; });
  }
  void set(std::vector<hotkey::HotkeyToken> keys) { *held = std::move(keys); }
};

}  // namespace vorlane::views::testing
