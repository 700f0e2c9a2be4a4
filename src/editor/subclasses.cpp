#include "editor/subclasses.h"

#include "core/statements/classification.h"
#include "editor/controls.h"
#include "toolkit/toolkit.h"

void fillSubclassList(Desk& d) {
  for (int n = d.window.comboItemCount(kSubclassCombo); n > 0; --n)
    d.window.comboDeleteItem(kSubclassCombo, 0);
  const Text mainClass = d.window.controlText(kMainClassCombo);
  for (const ClassificationEntry& entry : classificationTable()) {
    if (entry.mainClass != mainClass) continue;
    for (const Text& subclass : entry.subclasses)
      d.window.comboAppendItem(kSubclassCombo, subclass);
    d.window.comboSelectItem(kSubclassCombo, 0);
    return;
  }
  // A text that is no main class leaves the list empty and the edit part as it was.
}
