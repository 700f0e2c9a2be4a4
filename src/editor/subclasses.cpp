#include "editor/subclasses.h"

#include "core/statements/classification.h"
#include "editor/controls.h"
#include "toolkit/toolkit.h"

void fillSubclassList() {
  for (int n = comboItemCount(kSubclassCombo); n > 0; --n) comboDeleteItem(kSubclassCombo, 0);
  const Text mainClass = controlText(kMainClassCombo);
  for (const ClassificationEntry& entry : classificationTable()) {
    if (entry.mainClass != mainClass) continue;
    for (const Text& subclass : entry.subclasses) comboAppendItem(kSubclassCombo, subclass);
    comboSelectItem(kSubclassCombo, 0);
    return;
  }
  // A text that is no main class leaves the list empty and the edit part as it was.
}
