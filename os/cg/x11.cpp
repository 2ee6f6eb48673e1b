// CoreGraphics' key state, posted events and focused application on a real X server. Key codes
// are macOS virtual key codes, placed on the X keyboard by XKB key names, which name physical
// places whatever the layout.
#include "os/cg/x11.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <array>
#include <cstring>
#include <map>
#include <mutex>
#include <string_view>
#include <utility>
#include <vector>

#include "base/no_destructor.h"
#include "os/cg/key_codes.h"

namespace os::cg::x11 {
namespace {

// macOS virtual key code to XKB key name, for the ANSI keyboard.
constexpr std::pair<KeyCode, std::string_view> kKeyNames[] = {
    {0, "AC01"},   {1, "AC02"},   {2, "AC03"},   {3, "AC04"},   {4, "AC06"},   {5, "AC05"},
    {6, "AB01"},   {7, "AB02"},   {8, "AB03"},   {9, "AB04"},   {11, "AB05"},  {12, "AD01"},
    {13, "AD02"},  {14, "AD03"},  {15, "AD04"},  {16, "AD06"},  {17, "AD05"},  {18, "AE01"},
    {19, "AE02"},  {20, "AE03"},  {21, "AE04"},  {22, "AE06"},  {23, "AE05"},  {24, "AE12"},
    {25, "AE09"},  {26, "AE07"},  {27, "AE11"},  {28, "AE08"},  {29, "AE10"},  {30, "AD12"},
    {31, "AD09"},  {32, "AD07"},  {33, "AD11"},  {34, "AD08"},  {35, "AD10"},  {36, "RTRN"},
    {37, "AC09"},  {38, "AC07"},  {39, "AC11"},  {40, "AC08"},  {41, "AC10"},  {42, "BKSL"},
    {43, "AB08"},  {44, "AB10"},  {45, "AB06"},  {46, "AB07"},  {47, "AB09"},  {48, "TAB"},
    {49, "SPCE"},  {50, "TLDE"},  {51, "BKSP"},  {53, "ESC"},   {54, "RWIN"},  {55, "LWIN"},
    {56, "LFSH"},  {57, "CAPS"},  {58, "LALT"},  {59, "LCTL"},  {60, "RTSH"},  {61, "RALT"},
    {62, "RCTL"},  {64, "FK17"},  {79, "FK18"},  {80, "FK19"},  {90, "FK20"},  {96, "FK05"},
    {97, "FK06"},  {98, "FK07"},  {99, "FK03"},  {100, "FK08"}, {101, "FK09"}, {103, "FK11"},
    {105, "FK13"}, {106, "FK16"}, {107, "FK14"}, {109, "FK10"}, {111, "FK12"}, {113, "FK15"},
    {115, "HOME"}, {116, "PGUP"}, {117, "DELE"}, {118, "FK04"}, {119, "END"},  {120, "FK02"},
    {121, "PGDN"}, {122, "FK01"}, {123, "LEFT"}, {124, "RGHT"}, {125, "DOWN"}, {126, "UP"},
};

struct Server {
  std::mutex mutex;
  Display* display = nullptr;
  std::map<KeyCode, unsigned> keycodes;  // macOS key code to X keycode
  // X keycodes of the modifiers that the posted events' flags hold down.
  unsigned control = 0, shift = 0, alt = 0;
};

Server& server() {
  static base::NoDestructor<Server> s;
  return *s;
}

std::map<KeyCode, unsigned> keycodes_by_name(Display* display) {
  std::map<KeyCode, unsigned> out;
  XkbDescPtr xkb = XkbGetMap(display, 0, XkbUseCoreKbd);
  if (!xkb) return out;
  if (XkbGetNames(display, XkbKeyNamesMask | XkbKeyAliasesMask, xkb) == Success && xkb->names) {
    std::map<std::string, unsigned> by_name;
    for (int code = xkb->min_key_code; code <= xkb->max_key_code; ++code) {
      const char* n = xkb->names->keys[code].name;
      by_name.emplace(std::string(n, strnlen(n, XkbKeyNameLength)), unsigned(code));
    }
    // Aliases (for example "LWIN" for "LMTA" on some keymaps) name the same keys.
    for (int i = 0; i < xkb->names->num_key_aliases; ++i) {
      const XkbKeyAliasRec& a = xkb->names->key_aliases[i];
      const std::string real(a.real, strnlen(a.real, XkbKeyNameLength));
      const std::string alias(a.alias, strnlen(a.alias, XkbKeyNameLength));
      if (auto it = by_name.find(real); it != by_name.end()) by_name.emplace(alias, it->second);
    }
    for (const auto& [key, name] : kKeyNames)
      if (auto it = by_name.find(std::string(name)); it != by_name.end())
        out.emplace(key, it->second);
  }
  XkbFreeKeyboard(xkb, 0, True);
  return out;
}

// The keycode a posted key goes out on: for a letter, the key that types it on the current
// layout (X clients read chords by key symbol), else the key at its place.
unsigned keycode_to_post(Server& s, KeyCode key) {
  for (size_t i = 0; i < key::kLetters.size(); ++i) {
    if (key::kLetters[i] != key) continue;
    if (KeyCode found = XKeysymToKeycode(s.display, XK_a + KeySym(i))) return found;
  }
  const auto it = s.keycodes.find(key);
  return it == s.keycodes.end() ? 0 : it->second;
}

std::optional<std::string> class_of(Display* display, Window window) {
  for (int depth = 0; window != None && depth < 64; ++depth) {
    XClassHint hint{};
    if (XGetClassHint(display, window, &hint)) {
      std::optional<std::string> out;
      if (hint.res_class) out = hint.res_class;
      if (hint.res_name) XFree(hint.res_name);
      if (hint.res_class) XFree(hint.res_class);
      if (out) return out;
    }
    Window root = None, parent = None, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, window, &root, &parent, &children, &count)) return std::nullopt;
    if (children) XFree(children);
    if (parent == root) return std::nullopt;
    window = parent;
  }
  return std::nullopt;
}

}  // namespace

std::expected<void, std::string> attach(const std::string& display_name) {
  Server& s = server();
  std::lock_guard lock(s.mutex);
  if (s.display) return {};
  Display* display = XOpenDisplay(display_name.c_str());
  if (!display) return std::unexpected("cannot open the X display \"" + display_name + "\"");
  int event = 0, error = 0, major = 0, minor = 0;
  if (!XTestQueryExtension(display, &event, &error, &major, &minor)) {
    XCloseDisplay(display);
    return std::unexpected("the X server has no XTest extension");
  }
  s.display = display;
  s.keycodes = keycodes_by_name(display);
  auto code = [&](KeyCode key) {
    const auto it = s.keycodes.find(key);
    return it == s.keycodes.end() ? 0u : it->second;
  };
  s.control = code(key::kControl);
  s.shift = code(key::kShift);
  s.alt = code(key::kOption);
  return {};
}

void detach() {
  Server& s = server();
  std::lock_guard lock(s.mutex);
  if (s.display) XCloseDisplay(s.display);
  s.display = nullptr;
  s.keycodes.clear();
}

bool attached() {
  Server& s = server();
  std::lock_guard lock(s.mutex);
  return s.display != nullptr;
}

bool key_down(KeyCode key) {
  Server& s = server();
  std::lock_guard lock(s.mutex);
  if (!s.display) return false;
  const auto it = s.keycodes.find(key);
  if (it == s.keycodes.end()) return false;
  std::array<char, 32> keys{};
  XQueryKeymap(s.display, keys.data());
  return keys[it->second / 8] & (1 << (it->second % 8));
}

void post(const Event& event) {
  Server& s = server();
  std::lock_guard lock(s.mutex);
  if (!s.display) return;
  const unsigned keycode = keycode_to_post(s, event.key_code);
  if (!keycode) return;
  std::vector<unsigned> modifiers;
  if (event.flags & (kEventFlagMaskCommand | kEventFlagMaskControl)) modifiers.push_back(s.control);
  if (event.flags & kEventFlagMaskShift) modifiers.push_back(s.shift);
  if (event.flags & kEventFlagMaskAlternate) modifiers.push_back(s.alt);
  // A press brings its modifiers down first; a release lets them go after the key.
  if (event.key_down) {
    for (unsigned m : modifiers)
      if (m) XTestFakeKeyEvent(s.display, m, True, CurrentTime);
    XTestFakeKeyEvent(s.display, keycode, True, CurrentTime);
  } else {
    XTestFakeKeyEvent(s.display, keycode, False, CurrentTime);
    for (unsigned m : modifiers)
      if (m) XTestFakeKeyEvent(s.display, m, False, CurrentTime);
  }
  XSync(s.display, False);
}

std::optional<std::string> focused_app() {
  Server& s = server();
  std::lock_guard lock(s.mutex);
  if (!s.display) return std::nullopt;
  Window focus = None;
  int revert = 0;
  XGetInputFocus(s.display, &focus, &revert);
  if (focus == None || focus == PointerRoot) return std::nullopt;
  return class_of(s.display, focus);
}

Focus input_focus(void* display) {
  Window window = None;
  int revert_to = RevertToParent;
  XGetInputFocus(static_cast<Display*>(display), &window, &revert_to);
  return {window, revert_to};
}

void give_back_focus(void* display, unsigned long shown, const Focus& focus) {
  auto* d = static_cast<Display*>(display);
  Window now = None;
  int revert_to = 0;
  XGetInputFocus(d, &now, &revert_to);
  if (now != shown || now == focus.window) return;
  XSetInputFocus(d, focus.window, focus.revert_to, CurrentTime);
  XFlush(d);
}

}  // namespace os::cg::x11
