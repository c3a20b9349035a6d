#include "ui/posix/question_panel.h"

#include <algorithm>

#include "ui/layout.h"
#include "ui/skin.h"
#include "ui/texts.h"

namespace ui {

namespace {

constexpr uint32_t GOLD = 0xFFD133;
constexpr uint32_t WARM = 0xF2CC73;
constexpr uint32_t PALE = 0xF0EBE0;
// Black at this alpha over the window shows that it does not take input while asked.
constexpr uint32_t DIM_ALPHA = 150;

// Logical pixels at scale 1.0.
constexpr int32_t PANEL_W = 500;
constexpr int32_t CAPTION_H = 30;
constexpr int32_t EDGE = 8;
constexpr int32_t LINE_H = 22;
constexpr int32_t TEXT_GAP = 16;
constexpr int32_t BUTTON_W = 120;
constexpr int32_t BUTTON_H = 32;
constexpr int32_t BUTTON_GAP = 14;
constexpr int32_t FOOT = 18;

// Empty lines are kept, as they space the text: "a\n\nb" gives three lines. An empty text gives
// one empty line, so the result is never empty.
std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (;;) {
    size_t cut = text.find('\n', start);
    lines.push_back(text.substr(start, cut == std::string::npos ? std::string::npos : cut - start));
    if (cut == std::string::npos) return lines;
    start = cut + 1;
  }
}

bool inside(const Rect& r, int32_t x, int32_t y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }

// The area is clipped first because the loop indexes the pixels directly. At alpha 150 a channel
// keeps 105/255 of its value, so 200 becomes 82.
void dim(const Surface& s, const Rect& area) {
  const uint32_t shade = DIM_ALPHA << 24;
  const int32_t left = std::max(area.left, 0);
  const int32_t right = std::min(area.right, s.width);
  for (int32_t y = std::max(area.top, 0); y < std::min(area.bottom, s.height); ++y)
    for (int32_t x = left; x < right; ++x) blend_pixel(s.pixels[static_cast<size_t>(y) * s.width + x], shade);
}

// A one-pixel-per-scale outline inside a button: the keyboard focus, as a system dialog marks it.
void focus_ring(const Surface& s, double scale, const Rect& button) {
  const int32_t inset = ui_px(scale, 5);
  const int32_t t = std::max(1, ui_px(scale, 1));
  const Rect r{button.left + inset, button.top + inset, button.right - inset, button.bottom - inset};
  // blend_pixel needs premultiplied colour, so each channel of the gold is scaled by the alpha
  // 0xC0: 255, 209 and 51 become 192, 157 and 38.
  const uint32_t colour = 0xC0000000u | ((GOLD >> 16 & 0xFF) * 0xC0 / 255) << 16 | ((GOLD >> 8 & 0xFF) * 0xC0 / 255) << 8 |
                          (GOLD & 0xFF) * 0xC0 / 255;
  for (int32_t y = std::max(r.top, 0); y < std::min(r.bottom, s.height); ++y)
    for (int32_t x = std::max(r.left, 0); x < std::min(r.right, s.width); ++x) {
      // Tested against the unclipped rectangle, so a ring cut off by the surface's border gets no
      // false edge there.
      const bool edge = y < r.top + t || y >= r.bottom - t || x < r.left + t || x >= r.right - t;
      if (edge) blend_pixel(s.pixels[static_cast<size_t>(y) * s.width + x], colour);
    }
}

}  // namespace

Question stop_question() {
  Question q;
  q.caption = WINDOW_TITLE;
  q.lines = split_lines(STOP_QUESTION);
  q.buttons = {{YES_LABEL, ANSWER_YES, 'y'}, {NO_LABEL, ANSWER_NO, 'n'}};
  q.cancel_answer = ANSWER_NO;
  // The focus starts on No, so an Enter typed without reading stops nothing; Escape gives the same
  // answer.
  q.focus = 1;
  return q;
}

Question game_running_question() {
  Question q;
  q.caption = WINDOW_TITLE;
  q.lines = split_lines(GAME_RUNNING_QUESTION);
  q.buttons = {{RETRY_LABEL, ANSWER_RETRY, 'r'}, {CANCEL_LABEL, ANSWER_CANCEL, 'c'}};
  q.cancel_answer = ANSWER_CANCEL;
  // Here Enter tries again at once, while Escape cancels.
  q.focus = 0;
  return q;
}

// The first answer stands; later keys or clicks cannot change it.
void answer_question(Question& q, PanelAnswer answer) {
  if (q.answered) return;
  q.answered = true;
  q.answer = answer;
}

void question_key(Question& q, QuestionKey key, char letter) {
  const auto n = static_cast<int32_t>(q.buttons.size());
  // Without buttons there is nothing to focus, and the wrap-around below would divide by zero.
  if (n == 0) return;
  switch (key) {
    case QuestionKey::Enter:
      answer_question(q, q.buttons[static_cast<size_t>(q.focus)].answer);
      break;
    case QuestionKey::Escape:
      answer_question(q, q.cancel_answer);
      break;
    case QuestionKey::Tab:
    case QuestionKey::Right:
      q.focus = (q.focus + 1) % n;
      break;
    case QuestionKey::BackTab:
    case QuestionKey::Left:
      // Adding n first keeps the value from going negative: from button 0 of 2 this gives (0 + 2 -
      // 1) % 2 = 1.
      q.focus = (q.focus + n - 1) % n;
      break;
    case QuestionKey::Letter: {
      // Only A to Z are folded, so the buttons' keys have to be lower case to match.
      const char lower = letter >= 'A' && letter <= 'Z' ? static_cast<char>(letter - 'A' + 'a') : letter;
      for (const QuestionButton& b : q.buttons)
        if (b.key == lower) answer_question(q, b.answer);
      break;
    }
  }
}

QuestionLayout question_layout(const Question& q) {
  const double sc = q.scale;
  const Layout window = compute_layout(sc);
  const auto lines = static_cast<int32_t>(q.lines.size());
  const int32_t w = ui_px(sc, PANEL_W);
  // These are the same separately rounded steps that y takes below, so the foot comes out exact at
  // any scale. Three lines at scale 1.0 give 8 + 30 + 16 + 66 + 16 + 32 + 18 = 186, and the
  // panel's top left lands at (62, 176) in the window.
  const int32_t h = ui_px(sc, EDGE) + ui_px(sc, CAPTION_H) + ui_px(sc, TEXT_GAP) + lines * ui_px(sc, LINE_H) +
                    ui_px(sc, TEXT_GAP) + ui_px(sc, BUTTON_H) + ui_px(sc, FOOT);
  QuestionLayout l;
  const int32_t left = window.frame.left + (rect_width(window.frame) - w) / 2;
  const int32_t top = window.frame.top + (rect_height(window.frame) - h) / 2;
  l.panel = {left, top, left + w, top + h};
  l.caption = {left + ui_px(sc, EDGE), top + ui_px(sc, EDGE), left + w - ui_px(sc, EDGE),
               top + ui_px(sc, EDGE) + ui_px(sc, CAPTION_H)};
  int32_t y = l.caption.bottom + ui_px(sc, TEXT_GAP);
  for (int32_t i = 0; i < lines; ++i) {
    l.text_lines.push_back({left + ui_px(sc, 20), y, left + w - ui_px(sc, 20), y + ui_px(sc, LINE_H)});
    y += ui_px(sc, LINE_H);
  }
  y += ui_px(sc, TEXT_GAP);
  const auto n = static_cast<int32_t>(q.buttons.size());
  // There is one gap fewer than buttons. Two buttons take 240 + 14 = 254 of the 500, so the row
  // starts 123 from the panel's left edge.
  const int32_t row = n * ui_px(sc, BUTTON_W) + std::max(0, n - 1) * ui_px(sc, BUTTON_GAP);
  int32_t x = left + (w - row) / 2;
  for (int32_t i = 0; i < n; ++i) {
    l.buttons.push_back({x, y, x + ui_px(sc, BUTTON_W), y + ui_px(sc, BUTTON_H)});
    x += ui_px(sc, BUTTON_W) + ui_px(sc, BUTTON_GAP);
  }
  return l;
}

// Gives the button's index, or -1 for anywhere else, the panel's own surface included.
int32_t question_hit(const Question& q, int32_t x, int32_t y) {
  const QuestionLayout l = question_layout(q);
  for (size_t i = 0; i < l.buttons.size(); ++i)
    if (inside(l.buttons[i], x, y)) return static_cast<int32_t>(i);
  return -1;
}

void question_pointer_move(Question& q, int32_t x, int32_t y) { q.hover = question_hit(q, x, y); }

void question_press(Question& q, int32_t x, int32_t y) {
  q.hover = question_hit(q, x, y);
  // A press beside the buttons stores -1, so letting go over a button later answers nothing. The
  // keyboard focus moves only when a button was hit.
  q.pressed = q.hover;
  if (q.pressed >= 0) q.focus = q.pressed;
}

// A click counts when press and release fall on the same button; dragging off before letting go
// takes it back. The press is cleared either way.
void question_release(Question& q, int32_t x, int32_t y) {
  const int32_t t = question_hit(q, x, y);
  const int32_t p = q.pressed;
  q.pressed = -1;
  q.hover = t;
  if (t >= 0 && t == p) answer_question(q, q.buttons[static_cast<size_t>(t)].answer);
}

// Expects a freshly painted window underneath: the shade is blended onto what is there, so
// painting twice over the same pixels would darken them twice.
void paint_question(const Question& q, const Skin& skin, const Surface& surface) {
  const double sc = q.scale;
  const Layout window = compute_layout(sc);
  const QuestionLayout l = question_layout(q);
  // The same inset as in paint_window, so the shade stays off the frame's edge and the shadow.
  const Rect interior{window.frame.left + ui_px(sc, 6), window.frame.top + ui_px(sc, 6),
                      window.frame.right - ui_px(sc, 6), window.frame.bottom - ui_px(sc, 6)};
  dim(surface, interior);
  draw_nine_slice(surface, skin, WINDOW_FRAME, l.panel, 1.0f);
  draw_nine_slice(surface, skin, TITLE_BAND, l.caption, 1.0f);
  for (size_t i = 0; i < q.buttons.size(); ++i) {
    SkinId image = BUTTON_NORMAL;
    // Hover is a real index here, so the -1 that both fields hold when idle cannot pass for a
    // press.
    if (q.hover == static_cast<int32_t>(i)) image = q.pressed == q.hover ? BUTTON_PRESSED : BUTTON_HOVER;
    draw_nine_slice(surface, skin, image, l.buttons[i], 1.0f);
    if (q.focus == static_cast<int32_t>(i)) focus_ring(surface, q.scale, l.buttons[i]);
  }

  begin_text(surface);
  draw_text(q.caption, l.caption, TitleFont, GOLD, 1, false, true);
  for (size_t i = 0; i < q.lines.size(); ++i) draw_text(q.lines[i], l.text_lines[i], StatusFont, PALE, 1, true, true);
  for (size_t i = 0; i < q.buttons.size(); ++i) {
    Rect label = l.buttons[i];
    const bool held = q.hover == static_cast<int32_t>(i) && q.pressed == q.hover;
    if (held) {
      label.top += ui_px(sc, 1);
      label.bottom += ui_px(sc, 1);
    }
    // Focus lights the label just as hover does, so keyboard users see the choice in the text as
    // well as in the ring.
    const uint32_t colour = q.hover == static_cast<int32_t>(i) || q.focus == static_cast<int32_t>(i) ? GOLD : WARM;
    draw_text(q.buttons[i].label, label, ButtonFont, colour, 1, false, true);
  }
  // Comes after the last text, and covers the shaded area as well as the panel's part of it.
  restore_alpha(surface, interior);
}

}  // namespace ui
