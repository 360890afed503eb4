// The Mattrim filter's controls. The slider shows Choke Matte in the effect's own
// units, its whole range, -100 (spread) to +100 (choke), for the spinner takes no
// value past the slider's ends; the filter stores 0.5 + Choke Matte / 20.
import QtQuick 2.12
import QtQuick.Controls 2.12
import QtQuick.Layouts 1.12
import Shotcut.Controls 1.0 as Shotcut

Shotcut.KeyframableFilter {
    property string chokeParam: '0'
    property string matteViewParam: '1'
    property string pictureWidthParam: '2'
    property string fillColourParam: '3'
    property double chokeDefault: 0.5

    function toChoke(value) {
        return (value - 0.5) * 20;
    }

    function fromChoke(choke) {
        return 0.5 + choke / 20;
    }

    function setControls() {
        var position = getPosition();
        blockUpdate = true;
        chokeSlider.value = toChoke(filter.getDouble(chokeParam, position));
        chokeKeyframesButton.checked = filter.animateIn <= 0 && filter.animateOut <= 0 && filter.keyframeCount(chokeParam) > 0;
        matteViewCheckBox.checked = filter.getDouble(matteViewParam) >= 0.5;
        fillColourCheckBox.checked = filter.getDouble(fillColourParam) >= 0.5;
        blockUpdate = false;
        chokeSlider.enabled = isSimpleKeyframesActive();
    }

    function updateSimpleKeyframes() {
        setControls();
        updateFilter(chokeParam, fromChoke(chokeSlider.value), chokeKeyframesButton, null);
    }

    keyframableParameters: [chokeParam]
    startValues: [chokeDefault]
    middleValues: [chokeDefault]
    endValues: [chokeDefault]
    width: 350
    height: 130
    Component.onCompleted: {
        // MLT cuts a frame into slices when "threads" is set to anything but 1, and
        // each slice would be choked as a frame of its own.
        filter.set('threads', 1);
        // The project's width: previews smaller than it are choked as the picture.
        filter.set(pictureWidthParam, profile.width);
        if (filter.isNew) {
            filter.set(chokeParam, chokeDefault);
            filter.set(matteViewParam, 0);
            filter.set(fillColourParam, 0);
            filter.savePreset(preset.parameters);
        }
        setControls();
    }

    GridLayout {
        anchors.fill: parent
        anchors.margins: 8
        columns: 4

        Label {
            text: qsTr('Preset')
            Layout.alignment: Qt.AlignRight
        }

        Shotcut.Preset {
            id: preset

            parameters: [chokeParam, matteViewParam, fillColourParam]
            Layout.columnSpan: 3
            onBeforePresetLoaded: resetSimpleKeyframes()
            onPresetSelected: {
                setControls();
                initializeSimpleKeyframes();
            }
        }

        Label {
            text: qsTr('Choke Matte')
            Layout.alignment: Qt.AlignRight
        }

        Shotcut.SliderSpinner {
            id: chokeSlider

            minimumValue: -100
            maximumValue: 100
            stepSize: 0.1
            decimals: 2
            onValueChanged: updateFilter(chokeParam, fromChoke(value), chokeKeyframesButton, getPosition())
        }

        Shotcut.UndoButton {
            onClicked: chokeSlider.value = toChoke(chokeDefault)
        }

        Shotcut.KeyframesButton {
            id: chokeKeyframesButton

            onToggled: {
                chokeSlider.enabled = true;
                toggleKeyframes(checked, chokeParam, fromChoke(chokeSlider.value));
            }
        }

        Label {
        }

        CheckBox {
            id: matteViewCheckBox

            text: qsTr('Matte View')
            Layout.columnSpan: 2
            onClicked: filter.set(matteViewParam, checked ? 1 : 0)
        }

        Shotcut.UndoButton {
            onClicked: {
                matteViewCheckBox.checked = false;
                filter.set(matteViewParam, 0);
            }
        }

        Label {
        }

        CheckBox {
            id: fillColourCheckBox

            text: qsTr('Fill Colour')
            Layout.columnSpan: 2
            onClicked: filter.set(fillColourParam, checked ? 1 : 0)
        }

        Shotcut.UndoButton {
            onClicked: {
                fillColourCheckBox.checked = false;
                filter.set(fillColourParam, 0);
            }
        }

        Item {
            Layout.fillHeight: true
        }
    }

    Connections {
        function onChanged() {
            setControls();
        }

        function onInChanged() {
            updateSimpleKeyframes();
        }

        function onOutChanged() {
            updateSimpleKeyframes();
        }

        function onAnimateInChanged() {
            updateSimpleKeyframes();
        }

        function onAnimateOutChanged() {
            updateSimpleKeyframes();
        }

        function onPropertyChanged(name) {
            setControls();
        }

        target: filter
    }

    Connections {
        function onPositionChanged() {
            setControls();
        }

        target: producer
    }
}
