#pragma once
#include <vector>

#include "desk/desk.h"
#include "desk/schedule.h"
#include "toolkit/toolkit.h"

// One press of a review key: the control it is bound on, the platform's virtual-key code and
// modifier state (toolkit.h: KeyCode, KeyModifier, or kAnyModifiers), and the action it starts
// (the action of its mouse path).
struct KeyStroke {
  const char* control;
  int keyCode;
  int modifiers;
  DeskAction action;
};

// One line of the key list: the keys it names, what they do, the presses bound for them, and
// the button whose tooltip names them. Every fact of a review key is written once, here; the
// bindings, the tooltips, the F1 box and README.md's "Keys" table are all read from it.
struct ReviewKey {
  const char* keys;                // as the key list and README.md name them: "Ctrl+S"
  const char* does;                // the key list's words; nullptr: not listed (F1 itself,
                                   // Enter in the ISBN box)
  std::vector<KeyStroke> strokes;  // none: the window's own key (Esc closes it)
  const char* button;              // the button whose tooltip names the key, or nullptr
  const char* tooltip;             // that tooltip's words
  // A change: what the busy line says it does while it waits for the server; pressed again
  // meanwhile, it is done once. nullptr: not a change.
  const char* change = nullptr;
};

// The keys of an operator's review loop, in the order of the key list: each does what its
// mouse path does, through the same action.
const std::vector<ReviewKey>& reviewKeys();

// Their bindings (window keys of MainWindow, the grid's Delete, the ISBN box's Enter), one per
// stroke.
const std::vector<DeskBinding>& reviewKeyBindings();

// Names each button's key in its tooltip.
void setKeyTooltips(Desk& d);

// The text of the F1 box, and the box itself.
Text keyListText();
void showKeyList(Desk& d);
