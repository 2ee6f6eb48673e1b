// The physical key numbering and where macOS's virtual key codes sit in it.
#include "os/window/key_code.h"

#include <gtest/gtest.h>

#include "os/cg/key_codes.h"

namespace os::window {
namespace {

// The numbers the runtime's key routing knows the keys by: KeyA-KeyZ 19-44, Digit0-Digit9
// 5-14, F1-F20 159-178, Escape 114, Enter 57, Space 62, NumpadEnter 101, the modifier keys
// 50-61 and Fn 115.
TEST(KeyCodeOfVirtual, EachMacKeyTakesTheCodeOfItsPlace) {
  namespace vk = os::cg::key;
  for (size_t i = 0; i < vk::kLetters.size(); ++i)
    EXPECT_EQ(key_code_of_virtual(vk::kLetters[i]), KeyCode(19 + i)) << char('A' + i);
  for (size_t i = 0; i < vk::kDigits.size(); ++i)
    EXPECT_EQ(key_code_of_virtual(vk::kDigits[i]), KeyCode(5 + i)) << i;
  for (size_t i = 0; i < vk::kFunctions.size(); ++i)
    EXPECT_EQ(key_code_of_virtual(vk::kFunctions[i]), KeyCode(159 + i)) << "F" << i + 1;
  struct Case {
    uint16_t mac;
    std::optional<uint8_t> code;
  };
  const Case cases[] = {
      {vk::kEscape, 114},
      {vk::kReturn, 57},
      {vk::kSpace, 62},
      {0x4C, 101},  // kVK_ANSI_KeypadEnter
      {vk::kOption, 50},
      {vk::kRightOption, 51},
      {0x39, 53},  // kVK_CapsLock
      {vk::kControl, 55},
      {vk::kRightControl, 56},
      {vk::kCommand, 58},
      {vk::kRightCommand, 59},
      {vk::kShift, 60},
      {vk::kRightShift, 61},
      {0x3F, 115},                          // kVK_Function
      {vk::kHome, uint8_t(KeyCode::Home)},  // 115 is Home to macOS, not Fn
      {0x34, std::nullopt},
      {0x80, std::nullopt},
  };
  for (const Case& c : cases) {
    const auto got = key_code_of_virtual(c.mac);
    EXPECT_EQ(got ? std::optional(uint8_t(*got)) : std::nullopt, c.code) << c.mac;
  }
}

}  // namespace
}  // namespace os::window
