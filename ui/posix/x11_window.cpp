/*
 * Creates the single top-level window and puts painted pixels into it, with the shared state in
 * win. push_surface remembers the surface and updates the shape; repush_surface then copies the
 * pixels into an XImage, kept while the size stays the same, and sends it. Drawing from a push
 * waits until the caller reports the window mapped through set_mapped. create_window must succeed
 * before the window is used, and destroy_window has to run while the connection is open. The last
 * two functions work on other windows, which may vanish at any time, so they swallow X errors.
 */
#include "ui/posix/x11_window.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/shape.h>
#include <stb_image.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "ui/posix/x11_display.h"
#include "ui/texts.h"

namespace ui {

bool embedded_icon_file(const char* name, const unsigned char** data, std::size_t* size);

namespace x11 {

namespace {

const char* const ICON_SIZES[] = {"FNH_Updater_16", "FNH_Updater_32", "FNH_Updater_48"};
// Edge pixels of the frame that are at least half opaque belong to the shaped window.
constexpr uint32_t SHAPE_ALPHA = 128;
constexpr long NET_WM_MOVERESIZE_MOVE = 8;
constexpr long SOURCE_PAGER = 2;  // a request made for the user, as a taskbar's is

// Pixels live either in the shared segment or in buffer, and image->data points to them.
// XShmCreateImage keeps the address of shm inside the XImage, so a filled Image must stay where it
// is and not be copied or moved.
struct Image {
  XImage* image = nullptr;
  XShmSegmentInfo shm{};
  bool shared = false;
  std::vector<uint32_t> buffer;  // the pixels of an unshared image
};

// An id of 0 means there is no window, and destroy_window returns to that state by assigning a
// fresh struct. last relies on pixels that the caller keeps alive.
struct WindowState {
  Window id = 0;
  GC gc = nullptr;
  Cursor arrow = 0;
  Cursor hand = 0;
  bool hand_shown = false;
  bool mapped = false;
  Image image;
  Surface last;  // the pixels last pushed, shown again on expose
  bool shaped = false;
  std::vector<XRectangle> shape;  // the bounding shape last set
};

WindowState win;

void free_image(Image& img) {
  Display* d = connection().display;
  if (img.image == nullptr) return;
  if (img.shared) {
    // The server detaches first, and the sync makes sure it has handled that and any put still
    // queued before the memory is unmapped here.
    XShmDetach(d, &img.shm);
    XSync(d, False);
    shmdt(img.shm.shmaddr);
  }
  img.image->data = nullptr;  // the pixels are not Xlib's to free
  XDestroyImage(img.image);
  img = Image{};
}

// Creates the XImage header first, since Xlib decides the row stride, and then a segment of stride
// times height: 800x600 at 3200 bytes a row takes 1,920,000 bytes. A failure leaves no image in
// img, so make_plain_image can fill it instead.
bool make_shared_image(Image& img, int width, int height) {
  Connection& c = connection();
  if (!c.has_shm) return false;
  img.image = XShmCreateImage(c.display, c.visual, 32, ZPixmap, nullptr, &img.shm, static_cast<unsigned>(width),
                              static_cast<unsigned>(height));
  if (img.image == nullptr) return false;
  const size_t bytes = static_cast<size_t>(img.image->bytes_per_line) * static_cast<size_t>(height);
  img.shm.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
  if (img.shm.shmid < 0) {
    XDestroyImage(img.image);
    img = Image{};
    return false;
  }
  img.shm.shmaddr = static_cast<char*>(shmat(img.shm.shmid, nullptr, 0));
  img.image->data = img.shm.shmaddr;
  img.shm.readOnly = False;
  // XShmAttach only queues the request, so its return value does not show whether the server could
  // map the segment; the sync below brings in that answer.
  bool attached = img.shm.shmaddr != reinterpret_cast<char*>(-1) && XShmAttach(c.display, &img.shm);
  XSync(c.display, False);
  // A server on another machine cannot map the segment: it answers the attach with an error.
  if (take_x_error() != 0) attached = false;
  // Marked for removal now, so the segment goes with the last detach even if the program dies.
  shmctl(img.shm.shmid, IPC_RMID, nullptr);
  if (!attached) {
    if (img.shm.shmaddr != reinterpret_cast<char*>(-1)) shmdt(img.shm.shmaddr);
    img.image->data = nullptr;
    XDestroyImage(img.image);
    img = Image{};
    // Remembered for the whole connection: later sizes go straight to the plain image without
    // another failed attach.
    c.has_shm = false;
    return false;
  }
  img.shared = true;
  return true;
}

bool make_plain_image(Image& img, int width, int height) {
  Connection& c = connection();
  img.buffer.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
  img.image = XCreateImage(c.display, c.visual, 32, ZPixmap, 0, reinterpret_cast<char*>(img.buffer.data()),
                           static_cast<unsigned>(width), static_cast<unsigned>(height), 32, width * 4);
  if (img.image == nullptr) return false;
  // The words are in this machine's order; Xlib swaps them for a server of the other order.
  img.image->byte_order = LSBFirst;
  return true;
}

bool ensure_image(int width, int height) {
  // A frame of unchanged size reuses the image; a new size frees the old one and builds another,
  // so an XImage pointer from before this call may be stale.
  if (win.image.image != nullptr && win.image.image->width == width && win.image.image->height == height) return true;
  free_image(win.image);
  return make_shared_image(win.image, width, height) || make_plain_image(win.image, width, height);
}

// The frame's outline as rectangles banded by rows; identical consecutive rows merge.
std::vector<XRectangle> opaque_region(const Surface& s) {
  std::vector<XRectangle> out;
  std::vector<XRectangle> previous;
  std::vector<XRectangle> row;
  // Index in out of the first rectangle of the current band. Rows 0 and 1 that both cover x 10 to
  // 19 become one rectangle {10, 0, 10, 2}: the second row adds no entry but raises the height.
  size_t band_start = 0;
  for (int y = 0; y < s.height; ++y) {
    row.clear();
    const uint32_t* p = s.pixels + static_cast<size_t>(y) * static_cast<size_t>(s.width);
    int x = 0;
    while (x < s.width) {
      while (x < s.width && (p[x] >> 24) < SHAPE_ALPHA) ++x;
      const int start = x;
      while (x < s.width && (p[x] >> 24) >= SHAPE_ALPHA) ++x;
      if (x > start)
        row.push_back({static_cast<short>(start), static_cast<short>(y), static_cast<unsigned short>(x - start), 1});
    }
    // An empty row ends the band: nothing is added, and the next filled row differs from it in
    // size and so starts a new band.
    bool same = row.size() == previous.size() && !row.empty();
    for (size_t i = 0; same && i < row.size(); ++i)
      same = row[i].x == previous[i].x && row[i].width == previous[i].width;
    if (same) {
      for (size_t i = band_start; i < out.size(); ++i) ++out[i].height;
    } else {
      band_start = out.size();
      out.insert(out.end(), row.begin(), row.end());
    }
    previous.swap(row);
  }
  return out;
}

bool same_region(const std::vector<XRectangle>& a, const std::vector<XRectangle>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].x != b[i].x || a[i].y != b[i].y || a[i].width != b[i].width || a[i].height != b[i].height) return false;
  return true;
}

// Without a compositor alpha is not shown, so the transparent margin and the shadow would be
// black: the window is cut to its frame. With one, only pointer input is cut to the frame.
void update_shape(const Surface& s) {
  Connection& c = connection();
  if (!c.has_shape) return;
  const bool composited = compositor_running();
  std::vector<XRectangle> region = opaque_region(s);
  // win.shape is stored in both branches, so an equal region does not prove that the bounding
  // shape is set; win.shaped tells that. When a compositor appears, the empty mask removes the cut
  // once.
  if (composited) {
    if (win.shaped) XShapeCombineMask(c.display, win.id, ShapeBounding, 0, 0, 0, ShapeSet);
    win.shaped = false;
  } else if (!win.shaped || !same_region(region, win.shape)) {
    XShapeCombineRectangles(c.display, win.id, ShapeBounding, 0, 0, region.data(), static_cast<int>(region.size()),
                            ShapeSet, YXBanded);
    win.shaped = true;
  }
  if (c.has_input_shape && !same_region(region, win.shape))
    XShapeCombineRectangles(c.display, win.id, ShapeInput, 0, 0, region.data(), static_cast<int>(region.size()),
                            ShapeSet, YXBanded);
  win.shape = std::move(region);
}

// _NET_WM_ICON: width, height, then straight (not premultiplied) ARGB, one item per pixel.
std::vector<long> icon_property() {
  std::vector<long> out;
  for (const char* name : ICON_SIZES) {
    const unsigned char* data = nullptr;
    std::size_t size = 0;
    if (!embedded_icon_file(name, &data, &size)) continue;
    int w = 0;
    int h = 0;
    int channels = 0;
    unsigned char* rgba = stbi_load_from_memory(data, static_cast<int>(size), &w, &h, &channels, 4);
    if (rgba == nullptr) continue;
    out.push_back(w);
    out.push_back(h);
    for (size_t i = 0; i < static_cast<size_t>(w) * static_cast<size_t>(h); ++i) {
      const unsigned char* p = rgba + i * 4;
      // Reorders RGBA bytes into one ARGB number: red 255, green 128, blue 0 and alpha 255 become
      // 0xFFFF8000. The widening comes before the shift because 255 shifted by 24 does not fit a
      // 32-bit int.
      out.push_back(static_cast<long>((static_cast<unsigned long>(p[3]) << 24) | (static_cast<unsigned long>(p[0]) << 16) |
                                      (static_cast<unsigned long>(p[1]) << 8) | p[2]));
    }
    stbi_image_free(rgba);
  }
  return out;
}

// A fixed size: the window follows the scale, never the user's resizing.
void set_fixed_size_hints(int x, int y, int width, int height) {
  XSizeHints* size = XAllocSizeHints();
  if (size == nullptr) return;
  // USPosition marks the position as the user's choice, which window managers tend to respect
  // where they would place a program's window themselves.
  size->flags = PPosition | USPosition | PMinSize | PMaxSize;
  size->x = x;
  size->y = y;
  size->min_width = size->max_width = width;
  size->min_height = size->max_height = height;
  XSetWMNormalHints(connection().display, win.id, size);
  XFree(size);
}

void set_properties(int x, int y, int width, int height) {
  Connection& c = connection();
  Display* d = c.display;
  set_title(WINDOW_TITLE);
  XClassHint class_hint{const_cast<char*>(WINDOW_INSTANCE_NAME), const_cast<char*>(WINDOW_CLASS)};
  XSetClassHint(d, win.id, &class_hint);

  set_fixed_size_hints(x, y, width, height);
  XWMHints* hints = XAllocWMHints();
  if (hints != nullptr) {
    hints->flags = InputHint | StateHint;
    hints->input = True;
    hints->initial_state = NormalState;
    XSetWMHints(d, win.id, hints);
    XFree(hints);
  }
  Atom protocols[] = {c.atoms.wm_delete_window, c.atoms.net_wm_ping};
  XSetWMProtocols(d, win.id, protocols, 2);

  // Motif hints: no decorations, so the window manager draws no frame around the skin.
  long motif[5] = {2, 0, 0, 0, 0};
  XChangeProperty(d, win.id, c.atoms.motif_wm_hints, c.atoms.motif_wm_hints, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(motif), 5);
  // Format 32 items are passed as longs, even where a long has 64 bits, so type and pid are
  // widened and not passed as 32-bit integers.
  long type = static_cast<long>(c.atoms.net_wm_window_type_normal);
  XChangeProperty(d, win.id, c.atoms.net_wm_window_type, XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&type), 1);
  long pid = static_cast<long>(getpid());
  XChangeProperty(d, win.id, c.atoms.net_wm_pid, XA_CARDINAL, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&pid),
                  1);
  std::vector<long> icon = icon_property();
  if (!icon.empty())
    XChangeProperty(d, win.id, c.atoms.net_wm_icon, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(icon.data()), static_cast<int>(icon.size()));
}

}  // namespace

void set_title(const std::string& title) {
  Connection& c = connection();
  // WM_NAME for every window manager and _NET_WM_NAME (UTF-8) for the ones that prefer it.
  XStoreName(c.display, win.id, title.c_str());
  XChangeProperty(c.display, win.id, c.atoms.net_wm_name, c.atoms.utf8_string, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(title.data()), static_cast<int>(title.size()));
}

bool create_window(int x, int y, int width, int height) {
  Connection& c = connection();
  Display* d = c.display;
  XSetWindowAttributes attrs{};
  // Colormap and border pixel have to be given: a depth 32 window under a root of another depth
  // cannot inherit them, and the server would refuse it with BadMatch.
  attrs.colormap = c.colormap;
  attrs.border_pixel = 0;
  attrs.background_pixel = 0;
  attrs.event_mask = ExposureMask | StructureNotifyMask | PointerMotionMask | ButtonPressMask | ButtonReleaseMask |
                     KeyPressMask | KeyReleaseMask | EnterWindowMask | LeaveWindowMask | FocusChangeMask;
  win.id = XCreateWindow(d, c.root, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height), 0, 32,
                         InputOutput, c.visual, CWColormap | CWBorderPixel | CWBackPixel | CWEventMask, &attrs);
  // XCreateWindow hands out an id before the server has looked at the request, so only the sync
  // shows whether it was accepted.
  XSync(d, False);
  if (take_x_error() != 0 || win.id == 0) {
    win.id = 0;
    return false;
  }
  set_properties(x, y, width, height);
  win.gc = XCreateGC(d, win.id, 0, nullptr);
  win.arrow = XCreateFontCursor(d, XC_left_ptr);
  win.hand = XCreateFontCursor(d, XC_hand2);
  XDefineCursor(d, win.id, win.arrow);
  // The scale follows Xft.dpi, which lives in a property of the first screen's root.
  XSelectInput(d, RootWindow(d, 0), PropertyChangeMask);
  return true;
}

void destroy_window() {
  Display* d = connection().display;
  if (win.id == 0) return;
  free_image(win.image);
  if (win.gc != nullptr) XFreeGC(d, win.gc);
  if (win.arrow != 0) XFreeCursor(d, win.arrow);
  if (win.hand != 0) XFreeCursor(d, win.hand);
  XDestroyWindow(d, win.id);
  XSync(d, False);
  win = WindowState{};
}

Window window_id() { return win.id; }

void show_window() {
  XMapRaised(connection().display, win.id);
  XFlush(connection().display);
}

void iconify_window() { XIconifyWindow(connection().display, win.id, connection().screen); }

void move_resize_window(int x, int y, int width, int height) {
  Display* d = connection().display;
  // The limits change first; otherwise the manager could hold the window to the old fixed size.
  set_fixed_size_hints(x, y, width, height);
  XMoveResizeWindow(d, win.id, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height));
}

// Translates the window's own origin to root coordinates, which also works when a window manager
// has put the window inside one of its own.
void window_position(int& x, int& y) {
  Connection& c = connection();
  Window child = 0;
  x = y = 0;
  XTranslateCoordinates(c.display, win.id, c.root, 0, 0, &x, &y, &child);
}

void push_surface(const Surface& surface) {
  // Stored even without a window or pixels, so that a null surface also stops later exposes from
  // showing the old one.
  win.last = surface;
  if (win.id == 0 || surface.pixels == nullptr) return;
  update_shape(surface);
  // Pixels sent to an unmapped window are lost, so the first expose has to draw them; the server
  // keeps the shape, which is therefore set already.
  if (win.mapped) repush_surface();
}

void repush_surface() {
  Display* d = connection().display;
  const Surface& s = win.last;
  if (win.id == 0 || s.pixels == nullptr || !ensure_image(s.width, s.height)) return;
  XImage* img = win.image.image;
  // Copied row by row because the image's stride is Xlib's choice, while the surface's rows are
  // packed at width times 4 bytes.
  for (int y = 0; y < s.height; ++y)
    std::memcpy(img->data + static_cast<size_t>(y) * static_cast<size_t>(img->bytes_per_line),
                s.pixels + static_cast<size_t>(y) * static_cast<size_t>(s.width), static_cast<size_t>(s.width) * 4);
  const auto w = static_cast<unsigned>(s.width);
  const auto h = static_cast<unsigned>(s.height);
  if (win.image.shared) {
    XShmPutImage(d, win.id, win.gc, img, 0, 0, 0, 0, w, h, False);
    // The segment is written again by the next push: the server must be done with it.
    XSync(d, False);
  } else {
    XPutImage(d, win.id, win.gc, img, 0, 0, 0, 0, w, h);
    // XPutImage has taken the pixels by the time it returns, so the buffer can be reused at once
    // and a flush is enough.
    XFlush(d);
  }
}

void set_mapped(bool mapped) { win.mapped = mapped; }

void set_hand_cursor(bool hand) {
  if (win.id == 0 || hand == win.hand_shown) return;
  win.hand_shown = hand;
  XDefineCursor(connection().display, win.id, hand ? win.hand : win.arrow);
}

bool start_wm_drag(int root_x, int root_y) {
  Connection& c = connection();
  if (!wm_supports(c.atoms.net_wm_moveresize)) return false;
  // The manager takes the pointer over; the implicit grab of the press would keep it from us.
  XUngrabPointer(c.display, CurrentTime);
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = win.id;
  ev.xclient.message_type = c.atoms.net_wm_moveresize;
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = root_x;
  ev.xclient.data.l[1] = root_y;
  ev.xclient.data.l[2] = NET_WM_MOVERESIZE_MOVE;
  ev.xclient.data.l[3] = Button1;
  ev.xclient.data.l[4] = 1;
  // Sent to the root with the substructure masks, because that is where a window manager listens
  // for such requests.
  XSendEvent(c.display, c.root, False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
  XFlush(c.display);
  return true;
}

std::string window_class(Window other) {
  Display* d = connection().display;
  XClassHint hint{};
  std::string name;
  if (XGetClassHint(d, other, &hint)) {
    if (hint.res_class != nullptr) name = hint.res_class;
    if (hint.res_name != nullptr) XFree(hint.res_name);
    if (hint.res_class != nullptr) XFree(hint.res_class);
  }
  // Errors from a window that vanished are dropped here, so that they are not taken for the
  // failure of a later request.
  XSync(d, False);
  take_x_error();
  return name;
}

bool activate_window(Window other) {
  Connection& c = connection();
  Display* d = c.display;
  XWindowAttributes attrs{};
  if (!XGetWindowAttributes(d, other, &attrs)) {
    take_x_error();
    return false;
  }
  if (wm_supports(c.atoms.net_active_window)) {
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = other;
    ev.xclient.message_type = c.atoms.net_active_window;
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = SOURCE_PAGER;
    ev.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, c.root, False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
  } else {
    XMapRaised(d, other);
    XRaiseWindow(d, other);
    // Focusing a window that is not viewable is a BadMatch error. map_state was read before the
    // map request, so a window that was hidden is mapped and raised but not focused here.
    if (attrs.map_state == IsViewable) XSetInputFocus(d, other, RevertToParent, CurrentTime);
  }
  XSync(d, False);
  take_x_error();
  return true;
}

}  // namespace x11

}  // namespace ui
