#pragma once
// The operator at the keyboard and the mouse. Every step is real input to the shown, active
// window: controls are found by their object name (the window-definition name), keys go to
// whatever widget holds the focus, clicks land on the widget, and the focus moves only by a
// click or by Tab. Message boxes are answered through the toolkit's seam (AppTest).
#include <Qt>
#include <functional>
#include <string>

#include "core/text/text.h"

class QDialog;
class QWidget;
class Window;

namespace op {

// The control's widget, found by name in the window; nullptr (and a test failure) when none.
QWidget* control(const char* name);
// The name of the control that holds the focus ("" when none).
std::string focused();

// Shows the window and makes it the active one, as the operator sees it. Every step below
// does this first.
void showWindow();

// A left click in the middle of a control: a button, an edit box (which takes the focus),
// or a combo box's edit part.
void click(const char* name);
// A key, with modifiers, to the widget that holds the focus (or to an open list).
void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
// Puts the focus into the control by a click (unless it has it), then presses the key.
void pressIn(const char* name, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
void tab();
void backtab();

// Typed text: ASCII through QTest::keyClicks, other characters committed by an input method,
// as a Chinese input method does. The focus comes by a click first.
void typeAtEnd(const char* name, const char* utf8);  // after End (Ctrl+End in several lines)
void typeOver(const char* name, const char* utf8);   // over the whole text (Ctrl+A first)
void type(const char* utf8);                         // where the focus and the cursor are
// Pastes (Ctrl+V) over the whole text; the clipboard gets the text first.
void pasteOver(const char* name, const std::u16string& text);
// Empties the text: Ctrl+A, Backspace.
void clearByKeys(const char* name);

// Picks item `index` of a combo box's list: the list is opened (a click on the arrow, or
// Alt+Down with the keyboard) and the item chosen (a click on it, or the arrow keys and
// Enter).
enum class Pick { Mouse, Keyboard };
void pick(const char* combo, int index, Pick how = Pick::Mouse);
// The same, for the item with these bytes.
void pick(const char* combo, const Text& item, Pick how = Pick::Mouse);

// The result grid: a left click on a row (on its second cell: a click on the first cell of
// the selected row starts its in-place edit), and a key pressed in the grid (the focus comes
// by a click on the current row first).
constexpr const char* kMainGrid = "超级列表框1";
void clickGridRow(int row, const char* grid = kMainGrid);
void gridKey(Qt::Key key, const char* grid = kMainGrid);

// A box of the program's own that the operator answers on the screen (a report box, the
// choice question), modal: `open` does what opens it and returns once it is closed, and
// `steps` run on the box while it is open (its events handled), found as the modal dialog other
// than `over`. A box the steps leave open is closed. False when no box opened.
bool whileBoxOpen(QWidget* over, const std::function<void()>& open,
                  const std::function<void(QDialog*)>& steps);

// Handles events until the picture box of the window has the picture it waits for (fetched
// and decoded in the background), at most `seconds`; false when it still waits.
bool waitForPicture(Window& win, const char* box = "图片框1", int seconds = 40);

}  // namespace op
