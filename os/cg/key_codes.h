// macOS virtual key codes by name: the codes of the ANSI keyboard's physical positions, which
// the system gives whatever the keyboard layout.
#pragma once

#include <array>

#include "os/cg/event.h"

namespace os::cg::key {

// Letters A to Z, digits 0 to 9 and F1 to F20, in that order.
inline constexpr std::array<KeyCode, 26> kLetters = {
    0, 11, 8, 2, 14, 3, 5, 4, 34, 38, 40, 37, 46, 45, 31, 35, 12, 15, 1, 17, 32, 9, 13, 7, 16, 6};
inline constexpr std::array<KeyCode, 10> kDigits = {29, 18, 19, 20, 21, 23, 22, 26, 28, 25};
inline constexpr std::array<KeyCode, 20> kFunctions = {
    122, 120, 99, 118, 96, 97, 98, 100, 101, 109, 103, 111, 105, 107, 113, 106, 64, 79, 80, 90};

inline constexpr KeyCode kV = kLetters['V' - 'A'];

inline constexpr KeyCode kControl = 59;
inline constexpr KeyCode kRightControl = 62;
inline constexpr KeyCode kOption = 58;
inline constexpr KeyCode kRightOption = 61;
inline constexpr KeyCode kShift = 56;
inline constexpr KeyCode kRightShift = 60;
inline constexpr KeyCode kCommand = 55;
inline constexpr KeyCode kRightCommand = 54;

inline constexpr KeyCode kSpace = 49;
inline constexpr KeyCode kReturn = 36;
inline constexpr KeyCode kTab = 48;
inline constexpr KeyCode kEscape = 53;
inline constexpr KeyCode kDelete = 51;  // backspace
inline constexpr KeyCode kForwardDelete = 117;
inline constexpr KeyCode kHome = 115;
inline constexpr KeyCode kEnd = 119;
inline constexpr KeyCode kPageUp = 116;
inline constexpr KeyCode kPageDown = 121;
inline constexpr KeyCode kUpArrow = 126;
inline constexpr KeyCode kDownArrow = 125;
inline constexpr KeyCode kLeftArrow = 123;
inline constexpr KeyCode kRightArrow = 124;

inline constexpr KeyCode kQuote = 39;
inline constexpr KeyCode kComma = 43;
inline constexpr KeyCode kMinus = 27;
inline constexpr KeyCode kPeriod = 47;
inline constexpr KeyCode kSlash = 44;
inline constexpr KeyCode kSemicolon = 41;
inline constexpr KeyCode kEqual = 24;
inline constexpr KeyCode kLeftBracket = 33;
inline constexpr KeyCode kBackslash = 42;
inline constexpr KeyCode kRightBracket = 30;
inline constexpr KeyCode kGrave = 50;

}  // namespace os::cg::key
