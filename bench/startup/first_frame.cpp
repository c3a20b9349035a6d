// Time from starting a program to its first painted frame on the X server: forks and execs the
// command, waits for a top-level window called "Fernhollow Updater" to be mapped, then reads
// the window's pixels until its centre is no longer the unpainted background. Prints the
// milliseconds of each step and ends the program.
//
//   fnh_first_frame COMMAND [ARGS...]
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int LIMIT_MS = 30000;

double since(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

bool titled(Display* d, Window w) {
  Atom name = XInternAtom(d, "_NET_WM_NAME", False);
  Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
  Atom type = 0;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  bool match = false;
  if (XGetWindowProperty(d, w, name, 0, 64, False, utf8, &type, &format, &count, &after, &data) == Success && data) {
    match = std::string(reinterpret_cast<char*>(data), count) == "Fernhollow Updater";
    XFree(data);
  }
  if (!match) {
    char* old = nullptr;
    if (XFetchName(d, w, &old) && old) {
      match = std::strcmp(old, "Fernhollow Updater") == 0;
      XFree(old);
    }
  }
  return match;
}

int ignore_errors(Display*, XErrorEvent*) { return 0; }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: fnh_first_frame COMMAND [ARGS...]\n");
    return 2;
  }
  Display* d = XOpenDisplay(nullptr);
  if (!d) {
    std::fprintf(stderr, "fnh_first_frame: no display\n");
    return 2;
  }
  XSetErrorHandler(ignore_errors);
  Window root = DefaultRootWindow(d);
  XSelectInput(d, root, SubstructureNotifyMask);
  XSync(d, False);

  const Clock::time_point t0 = Clock::now();
  pid_t child = fork();
  if (child == 0) {
    execvp(argv[1], argv + 1);
    _exit(127);
  }
  Window window = 0;
  double mapped_ms = 0;
  while (window == 0 && since(t0) < LIMIT_MS) {
    while (XPending(d) > 0) {
      XEvent ev;
      XNextEvent(d, &ev);
      if (ev.type == MapNotify && titled(d, ev.xmap.window)) {
        window = ev.xmap.window;
        mapped_ms = since(t0);
      }
    }
    if (window == 0) usleep(200);
  }
  double painted_ms = -1;
  if (window != 0) {
    XWindowAttributes attrs{};
    XGetWindowAttributes(d, window, &attrs);
    while (since(t0) < LIMIT_MS) {
      // The logo sits at the window's centre, slightly above it: never the cleared background.
      XImage* img = XGetImage(d, window, attrs.width / 2, attrs.height / 3, 1, 1, AllPlanes, ZPixmap);
      unsigned long pixel = img ? XGetPixel(img, 0, 0) : 0;
      if (img) XDestroyImage(img);
      if ((pixel & 0xFFFFFF) != 0) {
        painted_ms = since(t0);
        break;
      }
      usleep(200);
    }
  }
  kill(child, SIGTERM);
  int status = 0;
  waitpid(child, &status, 0);
  XCloseDisplay(d);
  if (painted_ms < 0) {
    std::fprintf(stderr, "fnh_first_frame: no painted window within %d ms\n", LIMIT_MS);
    return 1;
  }
  std::printf("mapped %.1f ms, first frame %.1f ms\n", mapped_ms, painted_ms);
  return 0;
}
