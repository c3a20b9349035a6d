// The updater window on Windows: a layered popup whose look is only what present pushes to it,
// and the window procedure that turns its messages into the portable events.
#include "ui/window.h"

#include <windows.h>

#include <cwchar>
#include <memory>

#include "ui/win32/taskbar.h"
#include "plat/win32/utf.h"
#include "ui/controls.h"
#include "ui/texts.h"
#include "ui/ui_state.h"
#include "ui/win32/show_command.h"

namespace ui {

namespace {

constexpr int ICON_RESOURCE = 1;
// Both ends are inclusive, so window_proc hands exactly four message numbers to app_message. One
// added past the end would go on to the switch and DefWindowProcW unless the upper bound moves
// with it.
constexpr UINT FIRST_APP_MESSAGE = WM_APP + 1;
constexpr UINT LAST_APP_MESSAGE = WM_APP + 4;
constexpr int32_t BASE_DPI = 96;

using GetDpiForMonitorFn = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);

// What one updater window keeps: the events it delivers, the state it paints and hit-tests
// from, and whether its pointer's leaving is tracked. Made by create_window, reached through
// the window's user data, freed with the window.
struct WindowState {
  WindowEvents events;
  UiState* ui = nullptr;
  bool leave_tracking = false;
};

// Handed to CreateWindowExW: the window takes the record at WM_NCCREATE (from then on it
// frees it at WM_NCDESTROY, also when its creation fails after that) and says so in taken.
struct Creation {
  WindowState* state = nullptr;
  bool taken = false;
};

WindowState* state_of(HWND window) { return reinterpret_cast<WindowState*>(GetWindowLongPtrW(window, GWLP_USERDATA)); }

// What the process learns before its window exists: the show command it was started with,
// the name that keeps one updater per folder, and the monitor the window opens on.
struct StartFacts {
  int show_command = SW_SHOWNORMAL;
  std::wstring instance_name;
  HMONITOR monitor = nullptr;
};

StartFacts start;

// The names and texts of ui/texts.h as the system takes them.
const std::wstring& class_name() {
  static const std::wstring name = plat::to_utf16(WINDOW_CLASS);
  return name;
}
const std::wstring& title() {
  static const std::wstring name = plat::to_utf16(WINDOW_TITLE);
  return name;
}
// Marks the window with the game folder it serves, so a second start raises that window and
// not the one of an updater serving another folder.
const std::wstring& instance_property() {
  static const std::wstring name = plat::to_utf16(INSTANCE_PROPERTY);
  return name;
}

// Screen coordinates are negative on a monitor left of or above the primary one, so the word is
// sign-extended: 0xFFF6 becomes -10, not 65526.
int32_t signed_low(LPARAM value) { return static_cast<int16_t>(LOWORD(value)); }
int32_t signed_high(LPARAM value) { return static_cast<int16_t>(HIWORD(value)); }

POINT client_point(HWND window, LPARAM screen) {
  POINT p{signed_low(screen), signed_high(screen)};
  ScreenToClient(window, &p);
  return p;
}

void set_cursor(HWND window, const WindowState& state) {
  POINT p{};
  GetCursorPos(&p);
  ScreenToClient(window, &p);
  SetCursor(LoadCursorW(nullptr, wants_hand_cursor(*state.ui, p.x, p.y) ? IDC_HAND : IDC_ARROW));
}

void track_leave(HWND window, WindowState& state) {
  if (state.leave_tracking) return;
  TRACKMOUSEEVENT track{};
  track.cbSize = sizeof track;
  track.dwFlags = TME_LEAVE;
  track.hwndTrack = window;
  if (TrackMouseEvent(&track)) state.leave_tracking = true;
}

bool key_event(const WindowEvents& events, WPARAM key) {
  WindowKey which;
  switch (key) {
    case VK_ESCAPE: which = WindowKey::Escape; break;
    case VK_RETURN: which = WindowKey::Enter; break;
    case VK_F5: which = WindowKey::F5; break;
    default: return false;
  }
  if (events.key) events.key(which);
  return true;
}

void scale_event(const WindowEvents& events, WPARAM wparam, LPARAM lparam) {
  if (!events.scale_change) return;
  const auto* suggested = reinterpret_cast<const RECT*>(lparam);
  ScaleChange change;
  change.scale = HIWORD(wparam) / static_cast<double>(BASE_DPI);
  change.has_position = suggested != nullptr;
  if (suggested) {
    change.x = suggested->left;
    change.y = suggested->top;
  }
  events.scale_change(change);
}

LRESULT CALLBACK window_proc(HWND window, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == WM_NCCREATE) {
    auto* creation = static_cast<Creation*>(reinterpret_cast<const CREATESTRUCTW*>(lparam)->lpCreateParams);
    creation->taken = true;
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(creation->state));
  }
  WindowState* state = state_of(window);
  // A few messages come before WM_NCCREATE, and WM_NCDESTROY is the last one.
  if (state == nullptr) return DefWindowProcW(window, msg, wparam, lparam);
  if (msg == WM_NCDESTROY) {
    SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    delete state;
    return DefWindowProcW(window, msg, wparam, lparam);
  }
  const WindowEvents& events = state->events;
  if (msg >= FIRST_APP_MESSAGE && msg <= LAST_APP_MESSAGE)
    return events.app_message ? events.app_message(msg, wparam, lparam) : 0;
  if (msg == taskbar_button_created_message()) {
    taskbar_button_created(window);
    return 0;
  }
  switch (msg) {
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    case WM_CLOSE:
      if (events.close_request) events.close_request();
      return 0;
    case WM_SETCURSOR:
      if (LOWORD(lparam) != HTCLIENT) break;
      set_cursor(window, *state);
      return TRUE;
    case WM_NCHITTEST: {
      const POINT p = client_point(window, lparam);
      return in_drag_area(*state->ui, p.x, p.y) ? HTCAPTION : HTCLIENT;
    }
    case WM_NCLBUTTONDBLCLK:
      return 0;
    case WM_KEYDOWN:
      if (!key_event(events, wparam)) break;
      return 0;
    case WM_MOUSEMOVE:
      track_leave(window, *state);
      if (events.pointer_move) events.pointer_move(signed_low(lparam), signed_high(lparam));
      return 0;
    case WM_LBUTTONDOWN:
      SetCapture(window);
      if (events.press) events.press(signed_low(lparam), signed_high(lparam));
      return 0;
    case WM_LBUTTONUP:
      ReleaseCapture();
      if (events.release) events.release(signed_low(lparam), signed_high(lparam));
      return 0;
    case WM_MOUSEWHEEL:
      if (events.wheel) events.wheel(static_cast<int16_t>(HIWORD(wparam)) > 0 ? 1 : -1);
      return 0;
    case WM_MOUSELEAVE:
      state->leave_tracking = false;
      if (events.pointer_leave) events.pointer_leave();
      return 0;
    case WM_DPICHANGED:
      scale_event(events, wparam, lparam);
      return 0;
    default:
      break;
  }
  return DefWindowProcW(window, msg, wparam, lparam);
}

HMONITOR pointer_monitor() {
  POINT p{};
  GetCursorPos(&p);
  return MonitorFromPoint(p, MONITOR_DEFAULTTONEAREST);
}

void register_class(HINSTANCE instance) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = window_proc;
  wc.hInstance = instance;
  wc.hIcon = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(ICON_RESOURCE), IMAGE_ICON,
                                           GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON), 0));
  wc.hIconSm = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(ICON_RESOURCE), IMAGE_ICON,
                                             GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), 0));
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.lpszClassName = class_name().c_str();
  RegisterClassExW(&wc);
}

// Atom names are at most 255 characters, so a long folder goes by a digest of its name.
std::wstring atom_name(const std::wstring& name) {
  // The running updater and a second start each compute this from the same name, so a change to
  // the hash or the format keeps a new build from finding the window of an old one.
  uint64_t hash = 14695981039346656037ULL;  // FNV-1a
  for (wchar_t c : name) {
    hash ^= static_cast<uint16_t>(c);
    hash *= 1099511628211ULL;
  }
  wchar_t text[40];
  // The prefix takes 12 characters and the digest 16, so with the terminator 29 of the 40 are
  // used.
  swprintf(text, 40, L"FNH_Updater_%016llx", static_cast<unsigned long long>(hash));
  return text;
}

void mark_instance(HWND window) {
  if (start.instance_name.empty()) return;
  const ATOM atom = GlobalAddAtomW(atom_name(start.instance_name).c_str());
  if (atom != 0) SetPropW(window, instance_property().c_str(), reinterpret_cast<HANDLE>(static_cast<uintptr_t>(atom)));
}

struct Search {
  ATOM atom;
  HWND found;
};

// TRUE lets EnumWindows go on to the next window, FALSE stops it at the first match. A window
// without the property yields null, which cannot match because raise_other_instance searches only
// for a nonzero atom.
BOOL CALLBACK match_instance(HWND window, LPARAM param) {
  auto* search = reinterpret_cast<Search*>(param);
  wchar_t name[64];
  if (GetClassNameW(window, name, 64) == 0 || lstrcmpW(name, class_name().c_str()) != 0) return TRUE;
  if (reinterpret_cast<uintptr_t>(GetPropW(window, instance_property().c_str())) != search->atom) return TRUE;
  search->found = window;
  return FALSE;
}

}  // namespace

void remember_show_command(int command) { start.show_command = command; }

plat::Result<void> open_display() { return {}; }

double start_scale() {
  start.monitor = pointer_monitor();
  // Loaded at run time because older systems lack it; it stays loaded for the process.
  HMODULE shcore = LoadLibraryW(L"shcore.dll");
  if (shcore == nullptr) return 1.0;
  auto query = reinterpret_cast<GetDpiForMonitorFn>(
      reinterpret_cast<void*>(GetProcAddress(shcore, "GetDpiForMonitor")));
  UINT dpi_x = 0, dpi_y = 0;
  if (query == nullptr || query(start.monitor, 0, &dpi_x, &dpi_y) != S_OK) return 1.0;
  return dpi_x / static_cast<double>(BASE_DPI);
}

bool instance_taken(const std::string& name) {
  start.instance_name = plat::to_utf16(name);
  // Never closed: the name stays ours until the process ends.
  HANDLE mutex = CreateMutexW(nullptr, TRUE, start.instance_name.c_str());
  return mutex != nullptr && GetLastError() == ERROR_ALREADY_EXISTS;
}

void raise_other_instance(const std::string& name) {
  HWND window = nullptr;
  const ATOM atom = GlobalFindAtomW(atom_name(plat::to_utf16(name)).c_str());
  if (atom != 0) {
    Search search{atom, nullptr};
    EnumWindows(match_instance, reinterpret_cast<LPARAM>(&search));
    window = search.found;
  }
  if (window == nullptr) return;
  ShowWindow(window, SW_RESTORE);
  SetForegroundWindow(window);
}

plat::WindowHandle create_window(int32_t width, int32_t height, const WindowEvents& handlers, UiState& ui) {
  auto state = std::make_unique<WindowState>();
  state->events = handlers;
  state->ui = &ui;
  Creation creation{state.get()};
  HINSTANCE instance = GetModuleHandleW(nullptr);
  register_class(instance);
  if (start.monitor == nullptr) start.monitor = pointer_monitor();
  MONITORINFO info{};
  info.cbSize = sizeof info;
  GetMonitorInfoW(start.monitor, &info);
  const RECT& work = info.rcWork;
  const int32_t x = work.left + (work.right - work.left - width) / 2;
  const int32_t y = work.top + (work.bottom - work.top - height) / 2;
  HWND window = CreateWindowExW(WS_EX_LAYERED | WS_EX_APPWINDOW, class_name().c_str(), title().c_str(),
                                WS_POPUP | WS_SYSMENU | WS_MINIMIZEBOX, x, y, width, height, nullptr, nullptr,
                                instance, &creation);
  if (creation.taken) state.release();
  if (window != nullptr) mark_instance(window);
  return window;
}

double window_scale(plat::WindowHandle window) {
  const UINT dpi = GetDpiForWindow(static_cast<HWND>(window));
  return dpi == 0 ? 0.0 : dpi / static_cast<double>(BASE_DPI);
}

bool window_origin(plat::WindowHandle window, int32_t& x, int32_t& y) {
  RECT rect;
  if (!GetWindowRect(static_cast<HWND>(window), &rect)) return false;
  x = rect.left;
  y = rect.top;
  return true;
}

bool work_area_for(plat::WindowHandle, const ScreenArea& area, ScreenArea& work) {
  // The system's own choice: the monitor with the largest part of the rectangle decides the
  // window's DPI, so a window fitted into its work area keeps the scale it was sized for.
  const RECT rect{area.x, area.y, area.x + area.width, area.y + area.height};
  MONITORINFO info;
  ZeroMemory(&info, sizeof info);
  info.cbSize = sizeof info;
  if (!GetMonitorInfoW(MonitorFromRect(&rect, MONITOR_DEFAULTTONEAREST), &info)) return false;
  work = ScreenArea{info.rcWork.left, info.rcWork.top, info.rcWork.right - info.rcWork.left,
                    info.rcWork.bottom - info.rcWork.top};
  return true;
}

void resize_window(plat::WindowHandle window, int32_t width, int32_t height) {
  SetWindowPos(static_cast<HWND>(window), nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER);
}

void place_window(plat::WindowHandle window, int32_t x, int32_t y, int32_t width, int32_t height) {
  SetWindowPos(static_cast<HWND>(window), nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

void show_window(plat::WindowHandle window) { ShowWindow(static_cast<HWND>(window), start.show_command); }

void run_window_loop(plat::WindowHandle) {
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

void destroy_window(plat::WindowHandle window) { DestroyWindow(static_cast<HWND>(window)); }

core::GameAnswer ask_game_running(plat::WindowHandle window) {
  const int answer = MessageBoxW(static_cast<HWND>(window), plat::to_utf16(GAME_RUNNING_QUESTION).c_str(), title().c_str(),
                                 MB_RETRYCANCEL | MB_ICONWARNING);
  return answer == IDRETRY ? core::GameAnswer::Retry : core::GameAnswer::Cancel;
}

bool confirm_stop(plat::WindowHandle window) {
  return MessageBoxW(static_cast<HWND>(window), plat::to_utf16(STOP_QUESTION).c_str(), title().c_str(),
                     MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES;
}

void show_text_box(const std::string& text) {
  MessageBoxW(nullptr, plat::to_utf16(text).c_str(), title().c_str(), MB_OK | MB_ICONINFORMATION);
}

void minimize_window(plat::WindowHandle window) { ShowWindow(static_cast<HWND>(window), SW_MINIMIZE); }

}  // namespace ui
