import QtQuick

// "Deck" above the deck's number; green while this deck is the live deck.
Item {
    id: root

    property int deck: 0
    property int live_deck: 0

    signal clicked()
    signal right_clicked()

    readonly property bool live: Math.abs(deck - live_deck) < 0.000001

    implicitWidth: Math.max(Math.ceil(word.implicitWidth), Math.ceil(number.implicitWidth))
    implicitHeight: Math.ceil(word.implicitHeight) + Math.ceil(number.implicitHeight) + 10

    PressArea {
        anchors.fill: parent
        onLeft_released: root.clicked()
        onRight_released: root.right_clicked()
    }
    Rectangle {
        objectName: "tile"
        anchors.fill: parent
        color: root.live ? "#52b560" : "#505050"
        border.width: root.live ? 4 : 2
        border.color: "transparent"

        Column {
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width
            spacing: 10
            Text {
                id: word
                width: parent.width
                text: "Deck"
                font.pixelSize: 20
                color: Theme.text_color
                horizontalAlignment: Text.AlignHCenter
            }
            Text {
                id: number
                width: parent.width
                text: String(root.deck)
                font.pixelSize: 40
                color: Theme.text_color
                horizontalAlignment: Text.AlignHCenter
            }
        }
    }
}
