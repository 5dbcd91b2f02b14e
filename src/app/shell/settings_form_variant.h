#pragma once
// The Settings window's form as QML holds it: one map (a JS object) with a key per form field,
// named as the field; the frame rate as its index, the routing matrix as a list of integers.
#include <QVariant>
#include <QVariantMap>

#include "app/settings_form.h"

namespace nv::shell {

QVariantMap form_to_variant(const app::SettingsForm& form);

// Keys that are missing or of another type keep the form's defaults; a JS object read back from
// QML is taken as well as a map.
app::SettingsForm form_from_variant(const QVariant& value);

}  // namespace nv::shell
