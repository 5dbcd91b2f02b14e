#pragma once
// Assistive tools may set the text of the windows' single-line text fields (AT-SPI's EditableText):
// the new text arrives as if typed, through the field's validator and length limit, as one edit.
// Qt Quick's own accessible text fields offer reading only. A masked field, whose Accessible.name
// Qt Quick withholds, is named by its `access_name` property.

namespace nv::shell {

// Idempotent; affects fields whose accessible interface is made afterwards.
void install_editable_text_access();

}  // namespace nv::shell
