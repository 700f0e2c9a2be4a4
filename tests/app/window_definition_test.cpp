// The window definition against the names the rooms use: a control a room names but the window
// lacks, or holds as another kind, would make its action do nothing.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "app/window_definition.h"
#include "browser/controls.h"
#include "desk/schedule.h"
#include "editor/controls.h"

namespace {

// Returns the first control with this name, or null when the window defines none.
const ControlDef* defined(const std::string& name) {
  for (const ControlDef& def : mainWindowControls())
    if (name == def.name) return &def;
  return nullptr;
}

// Each name the rooms use must be defined, and defined as the kind that the room's action expects.
TEST(WindowDefinition, EveryControlTheRoomsNameIsThereAsItsKind) {
  constexpr auto Edit = ControlKind::EditBox;
  constexpr auto Combo = ControlKind::ComboBox;
  constexpr auto Button = ControlKind::Button;
  struct Named {
    const char* name;
    ControlKind kind;
  } named[] = {
      {kIsbnFilter, Edit},
      {kAuditStateFilter, Combo},
      {kDidFilter, Edit},
      {kSearchButton, Button},
      {kFirstPageButton, Button},
      {kPreviousPageButton, Button},
      {kNextPageButton, Button},
      {kLastPageButton, Button},
      {kGrid, ControlKind::Grid},
      {kDidBox, Edit},
      {kQqBox, Edit},
      {kBookNameBox, Edit},
      {kAuthorBox, Edit},
      {kTranslatorBox, Edit},
      {kPublishTimeBox, Edit},
      {kPublisherBox, Edit},
      {kIsbnBox, Edit},
      {kIntroductionBox, Edit},
      {kDownloadBox, Edit},
      {kPasswordBox, Edit},
      {kCoverAddressBox, Edit},
      {kMainClassCombo, Combo},
      {kSubclassCombo, Combo},
      {kAuditStateCombo, Combo},
      {kAuditDateBox, Edit},
      {kCoverPicture, ControlKind::PictureBox},
      {kDownloadLink, ControlKind::Hyperlink},
      {kChangeBar, ControlKind::Hyperlink},
      {kUpdateButton, Button},
      {kDeleteButton, Button},
  };
  for (const Named& n : named) {
    const ControlDef* def = defined(n.name);
    // ASSERT stops the test here, because the kind check below would dereference null.
    ASSERT_NE(def, nullptr) << n.name;
    EXPECT_EQ(def->kind, n.kind) << n.name;
  }
}

// A name defined twice would leave lookups by name finding only its first definition.
TEST(WindowDefinition, NamesAreUniqueAndEveryBindingNamesAControl) {
  std::set<std::string> names;
  for (const ControlDef& def : mainWindowControls())
    EXPECT_TRUE(names.insert(def.name).second) << "defined twice: " << def.name;
  // The total of 48 makes any added or removed control fail here until the count is updated.
  EXPECT_EQ(names.size(), 48u);
  for (const DeskBinding& b : mainWindowBindings()) {
    // A binding on "MainWindow" is skipped, since that name is not looked up among the controls.
    if (std::string(b.control) == "MainWindow") continue;
    // Every other binding must name exactly one defined control.
    EXPECT_EQ(names.count(b.control), 1u) << b.control;
  }
}

}  // namespace
