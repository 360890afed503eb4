// Shotcut's entry for the Mattrim frei0r filter. Parameters go by their frei0r
// indexes, as Shotcut and Kdenlive save them: '0' Choke Matte, '1' Matte View,
// '2' Picture Width (the project's width, set by ui.qml), '3' Fill Colour.
import QtQuick 2.0
import org.shotcut.qml 1.0

Metadata {
    type: Metadata.Filter
    name: qsTr('Alpha Channel: Choke (Mattrim)')
    keywords: qsTr('matte choke spread shrink grow edge transparency', 'search keywords for the Mattrim video filter') + ' mattrim alpha channel: choke'
    mlt_service: 'frei0r.mattrim'
    objectName: 'mattrim'
    qml: 'ui.qml'

    keyframes {
        allowAnimateIn: true
        allowAnimateOut: true
        simpleProperties: ['0']
        parameters: [
            // In frei0r units: 0.5 is none, each unit 20 of Choke Matte, so -4.5 is a
            // spread of 100 and 5.5 a choke of 100.
            Parameter {
                name: qsTr('Choke Matte')
                property: '0'
                isCurve: true
                minimum: -4.5
                maximum: 5.5
            }
        ]
    }
}
