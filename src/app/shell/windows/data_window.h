#pragma once
// The Actions window's wiring: its exports, the date-times its range fields pass, and its clearings.
#include <QVariant>

#include "app/shell/windows/wiring_ports.h"
#include "project/played_tracks.h"

namespace nv::shell {

// A date-time as the data window passes it (year, month, day, hour, minute, second); a value
// that is not six numbers gives an invalid date.
project::LocalDateTime local_date_time(const QVariant& fields);

// The Actions window's exports of the played tracks and the chat log, and its three clearings.
void wire_data_window(WindowSet& set, const WiringPorts& ports);

}  // namespace nv::shell
