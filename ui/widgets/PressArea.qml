import QtQuick

// The buttons' pointer rule: a left-button release raises left_released, a right-button release
// right_released; presses, moves and other buttons change nothing.
MouseArea {
    signal left_released()
    signal right_released()

    acceptedButtons: Qt.LeftButton | Qt.RightButton
    onReleased: (mouse) => {
        if (mouse.button === Qt.LeftButton)
            left_released()
        else if (mouse.button === Qt.RightButton)
            right_released()
    }
}
