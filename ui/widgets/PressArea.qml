import QtQuick

// The buttons' pointer rule: a left-button release on the area raises left_released, a right-button
// release right_released. A release counts only where it lands inside the area, so a press that
// slides off before it lets go is taken back; presses, moves and other buttons change nothing.
MouseArea {
    signal left_released()
    signal right_released()

    acceptedButtons: Qt.LeftButton | Qt.RightButton
    onReleased: (mouse) => {
        if (!contains(Qt.point(mouse.x, mouse.y)))
            return
        if (mouse.button === Qt.LeftButton)
            left_released()
        else if (mouse.button === Qt.RightButton)
            right_released()
    }
}
