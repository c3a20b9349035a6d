// The questions as the X11 window asks them: answers by keyboard and mouse, and the panel's
// place and look over the painted window.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/layout.h"
#include "ui/paint.h"
#include "ui/posix/question_panel.h"
#include "ui/skin.h"
#include "ui/ui_platform.h"
#include "ui/ui_state.h"

using namespace ui;

namespace {

// Drives the questions without a window: keys and pointer positions go straight to the question
// functions, and the tests read the answer, focus, hover and pressed button back from the
// Question. question_layout supplies the rectangles, both to aim the clicks and to check where the
// panel lies. The last test paints the window into a buffer and the question over a copy of it,
// then compares the two. The fixture loads the skin at scale 1 beforehand, and a test that uses
// other scales loads its own.
struct Press {
  QuestionKey key;
  // Matters for QuestionKey::Letter; the table gives 0 with the other keys.
  char letter;
};

struct KeyCase {
  const char* name;
  bool stop;  // the stop-and-close question, else the game-running one
  std::vector<Press> keys;
  bool answered;
  // Compared only when answered is true; the rows without an answer carry 0 as a filler.
  intptr_t answer;
};

Question make(bool stop) { return stop ? stop_question() : game_running_question(); }

// A rectangle of one pixel whose left and top are the point to click: (0, 0, 10, 20) gives (5, 10,
// 6, 11).
Rect centre_of(const Rect& r) {
  const int32_t x = (r.left + r.right) / 2;
  const int32_t y = (r.top + r.bottom) / 2;
  return {x, y, x + 1, y + 1};
}

// Shared edges count as inside, so a panel as large as the frame would pass.
bool inside(const Rect& outer, const Rect& inner) {
  return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right && inner.bottom <= outer.bottom;
}

class QuestionPanelTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { init_imaging(); }
  void SetUp() override { load_skin(ui.skin, 1.0); }
  // One test loads skins at other scales, so the fonts go back to scale 1 for whatever runs next.
  void TearDown() override { create_fonts(1.0); }  // the fonts are the process's

  UiState ui;
};

TEST_F(QuestionPanelTest, Texts) {
  const Question stop = stop_question();
  ASSERT_EQ(stop.lines.size(), 1u);
  EXPECT_EQ(stop.lines[0], "An update is in progress. Stop it and close?");
  EXPECT_EQ(stop.caption, "Fernhollow Updater");
  ASSERT_EQ(stop.buttons.size(), 2u);
  EXPECT_EQ(stop.buttons[0].label, "Yes");
  EXPECT_EQ(stop.buttons[1].label, "No");

  const Question game = game_running_question();
  // The empty string is a line of its own and makes the gap between the two sentences.
  EXPECT_EQ(game.lines, (std::vector<std::string>{"Fernhollow is running.", "",
                                                   "Close the game, then press Retry to finish updating."}));
  ASSERT_EQ(game.buttons.size(), 2u);
  EXPECT_EQ(game.buttons[0].label, "Retry");
  EXPECT_EQ(game.buttons[1].label, "Cancel");
}

TEST_F(QuestionPanelTest, Keyboard) {
  // The two questions start with different focus: the stop question on No, its second button, so
  // that a hasty Enter does not end the update, and the game question on Retry, its first. With
  // two buttons, Left and Right from either end reach the other one.
  const KeyCase cases[] = {
      {"Enter takes No, the default", true, {{QuestionKey::Enter, 0}}, true, ANSWER_NO},
      {"Esc is No", true, {{QuestionKey::Escape, 0}}, true, ANSWER_NO},
      {"y is Yes", true, {{QuestionKey::Letter, 'y'}}, true, ANSWER_YES},
      {"Y is Yes too", true, {{QuestionKey::Letter, 'Y'}}, true, ANSWER_YES},
      {"n is No", true, {{QuestionKey::Letter, 'n'}}, true, ANSWER_NO},
      {"another letter does nothing", true, {{QuestionKey::Letter, 'r'}}, false, 0},
      {"Left then Enter is Yes", true, {{QuestionKey::Left, 0}, {QuestionKey::Enter, 0}}, true, ANSWER_YES},
      {"Right wraps round to Yes", true, {{QuestionKey::Right, 0}, {QuestionKey::Enter, 0}}, true, ANSWER_YES},
      {"Tab twice comes back to No",
       true,
       {{QuestionKey::Tab, 0}, {QuestionKey::Tab, 0}, {QuestionKey::Enter, 0}},
       true,
       ANSWER_NO},
      {"moving the focus answers nothing", true, {{QuestionKey::Tab, 0}, {QuestionKey::Left, 0}}, false, 0},
      {"the first answer stays", true, {{QuestionKey::Letter, 'y'}, {QuestionKey::Escape, 0}}, true, ANSWER_YES},
      {"Enter takes Retry, the default", false, {{QuestionKey::Enter, 0}}, true, ANSWER_RETRY},
      {"Esc is Cancel", false, {{QuestionKey::Escape, 0}}, true, ANSWER_CANCEL},
      {"c is Cancel", false, {{QuestionKey::Letter, 'c'}}, true, ANSWER_CANCEL},
      {"r is Retry", false, {{QuestionKey::Letter, 'r'}}, true, ANSWER_RETRY},
      {"Shift+Tab then Enter is Cancel", false, {{QuestionKey::BackTab, 0}, {QuestionKey::Enter, 0}}, true,
       ANSWER_CANCEL},
  };
  for (const KeyCase& c : cases) {
    // A new question for each case, since an answer once given stays and would spoil the next
    // case.
    Question q = make(c.stop);
    for (const Press& p : c.keys) question_key(q, p.key, p.letter);
    EXPECT_EQ(q.answered, c.answered) << c.name;
    if (c.answered) {
      EXPECT_EQ(q.answer, c.answer) << c.name;
    }
  }
}

TEST_F(QuestionPanelTest, MouseClickNeedsPressAndReleaseOnOneButton) {
  Question q = stop_question();
  const QuestionLayout l = question_layout(q);
  const Rect yes = centre_of(l.buttons[0]);
  const Rect no = centre_of(l.buttons[1]);

  // The focus starts on No, so 0 shows that the press itself moved it.
  question_press(q, yes.left, yes.top);
  EXPECT_EQ(q.focus, 0) << "a press focuses its button";
  question_release(q, no.left, no.top);
  EXPECT_FALSE(q.answered) << "pressed on Yes, released on No";
  // A release clears the pressed button even when it answers nothing, so the next click starts
  // afresh.
  EXPECT_EQ(q.pressed, -1);

  // Two pixels in from the panel's corner there is no button, so the release on Yes has no press
  // to match.
  question_press(q, l.panel.left + 2, l.panel.top + 2);
  question_release(q, yes.left, yes.top);
  EXPECT_FALSE(q.answered) << "pressed beside the buttons";

  question_pointer_move(q, no.left, no.top);
  EXPECT_EQ(q.hover, 1);
  question_press(q, no.left, no.top);
  question_release(q, no.left, no.top);
  // The answer means something only once answered is set, hence the stop here if it is not.
  ASSERT_TRUE(q.answered);
  EXPECT_EQ(q.answer, ANSWER_NO);
}

TEST_F(QuestionPanelTest, PanelLiesInsideTheFrameAtEveryScale) {
  for (double scale : {1.0, 1.25, 1.5, 2.0}) {
    load_skin(ui.skin, scale);
    const Layout window = compute_layout(scale);
    for (bool stop : {true, false}) {
      Question q = make(stop);
      // question_layout takes its scale from the question, so this has to be set before the call.
      q.scale = scale;
      const QuestionLayout l = question_layout(q);
      EXPECT_TRUE(inside(window.frame, l.panel)) << scale;
      for (const Rect& b : l.buttons) EXPECT_TRUE(inside(l.panel, b)) << scale;
      for (const Rect& t : l.text_lines) EXPECT_TRUE(inside(l.panel, t)) << scale;
      EXPECT_LE(l.buttons[0].right, l.buttons[1].left) << scale;
      // A button's left and top edges belong to it: its corner pixel hits button 1, while one
      // pixel left of the first button hits nothing, which is -1.
      EXPECT_EQ(question_hit(q, l.buttons[1].left, l.buttons[1].top), 1) << scale;
      EXPECT_EQ(question_hit(q, l.buttons[0].left - 1, l.buttons[0].top), -1) << scale;
    }
  }
}

// The window under the panel is darkened but stays opaque, and the margins (the shadow, the
// transparent edge) are left exactly as painted, so the window's shape does not change.
TEST_F(QuestionPanelTest, PaintDimsTheWindowAndKeepsItsMargins) {
  const WindowSize size = window_size(ui.skin.scale);
  std::vector<uint32_t> window(static_cast<size_t>(size.width) * size.height);
  // Painted straight into the test's own buffer, without present, so the picture before the
  // question stays available.
  paint_window(ui, window.data(), size.width, size.height);
  // paint_question draws over what is there, so it gets a copy and the original remains for
  // comparison.
  std::vector<uint32_t> asked = window;
  const Question q = stop_question();
  paint_question(q, ui.skin, {size.width, size.height, asked.data()});

  const Layout l = compute_layout(ui.skin.scale);
  const QuestionLayout ql = question_layout(q);
  auto at = [&](const std::vector<uint32_t>& p, int32_t x, int32_t y) { return p[static_cast<size_t>(y) * size.width + x]; };
  // Sum of the three colour channels, 0 to 765, without alpha.
  auto brightness = [](uint32_t p) { return ((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF); };

  // A point of the banner outside the panel.
  const int32_t bx = l.banner.left + 20;
  const int32_t by = l.banner.top + 20;
  EXPECT_LT(brightness(at(asked, bx, by)), brightness(at(window, bx, by)));
  EXPECT_EQ(at(asked, bx, by) >> 24, 0xFFu);

  size_t margin_changes = 0;
  size_t transparent = 0;
  for (int32_t y = 0; y < size.height; ++y)
    for (int32_t x = 0; x < size.width; ++x) {
      const bool in_frame = x >= l.frame.left && x < l.frame.right && y >= l.frame.top && y < l.frame.bottom;
      // Compares the whole pixel, alpha included, so a dimmed shadow would count as well as a
      // changed outline.
      if (!in_frame && at(asked, x, y) != at(window, x, y)) ++margin_changes;
      // Inside the panel full opacity is required, or the desktop would show through the question.
      if (x >= ql.panel.left && x < ql.panel.right && y >= ql.panel.top && y < ql.panel.bottom &&
          (at(asked, x, y) >> 24) != 0xFF)
        ++transparent;
    }
  EXPECT_EQ(margin_changes, 0u);
  EXPECT_EQ(transparent, 0u);

  const std::string file = "question_panel_1x.png";
  EXPECT_TRUE(ui::write_surface_png({size.width, size.height, asked.data()}, file));
}

}  // namespace
