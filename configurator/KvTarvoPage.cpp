/*
 * Builds one settings page: a check box and three combo boxes that are usable only while it is
 * checked. The constructor lays out the editors, fills the lists and connects the check box to the
 * slot that enables them. Loading and reporting of values is left to the base class, which finds
 * the editors by their object names.
 */
#include "configurator/KvTarvoPage.h"

#include "configurator/PageForm.h"

#include <QCheckBox>
#include <QComboBox>

namespace ConfigApp {

namespace {

// These object names double as keys once the underscores become dots, so renaming one changes
// which setting is edited. The constructor and the slot must use the same names.
const QString kKvTarvoMode = QStringLiteral("Qxreceiver_Network_KvTarvo_KeloUdpMode");
const QString kKvTarvoTargetLossRate = QStringLiteral("Qxreceiver_Network_KvTarvo_KeloUdpTargetLossRate");
const QString kKvTarvoCongestionControl =
    QStringLiteral("Qxreceiver_Network_KvTarvo_KeloUdpCongestionControlAlgorithm");

} // namespace

KvTarvoPage::KvTarvoPage(QWidget* container, const QString& keyFilter) : ISettingsPage(container, keyFilter)
{
    PageForm form(container);
    form.heading(QStringLiteral("Kv Tarvo"));
    form.explanation(
        QStringLiteral("Improves data communication to and from a remote computer for better performance "
                       "over a \nwide area network."));
    QCheckBox* enabled = form.checkBox(QStringLiteral("Qxreceiver_Network_KvTarvo_Enabled"),
                                       QStringLiteral("Enable Kv Tarvo"), true);

    form.heading(QStringLiteral("Operational Mode"));
    form.explanation(
        QStringLiteral("Specify if Kv Tarvo should correct network loss (active mode) or just monitor it."));
    QComboBox* mode = form.comboBox(kKvTarvoMode, QStringLiteral("Operational Mode"));

    form.heading(QStringLiteral("Target loss rate"));
    form.explanation(
        QStringLiteral("Defines the amount of network loss that Kv Tarvo will tolerate before adding "
                       "\npacket-protection redundancy to the data flow."));
    // The data are lost packets per 10,000: 0.04% of 10,000 is 4, 0.40% is 40. A stored value
    // outside the list, such as "15", makes the base fall back to the first item, "4".
    QComboBox* lossRate =
        form.comboBox(kKvTarvoTargetLossRate, QStringLiteral("Target loss rate (10k packet sample):"));

    form.heading(QStringLiteral("Level of congestion control"));
    form.explanation(
        QString::fromUtf8("Sets the level of congestion control, where \u201cStandard\u201d handles the "
                          "effects of a high-latency\n network and \u201cFriendly\u201d uses the standard "
                          "TCP-like congestion-control algorithm."));
    QComboBox* congestion =
        form.comboBox(kKvTarvoCongestionControl, QStringLiteral("Level of congestion control:"));
    form.finish();

    fillComboBox(mode,
                 QMap<int, QString>{{1, QStringLiteral("Active Mode")}, {2, QStringLiteral("Monitor Mode")}});
    // Hundredths of a percent, in this order.
    fillComboBox(
        lossRate,
        QStringList{QStringLiteral("0.04%"), QStringLiteral("0.10%"), QStringLiteral("0.20%"),
                    QStringLiteral("0.40%")},
        QStringList{QStringLiteral("4"), QStringLiteral("10"), QStringLiteral("20"), QStringLiteral("40")});
    fillComboBox(congestion,
                 QMap<int, QString>{{1, QStringLiteral("Standard")}, {2, QStringLiteral("Friendly")}});
    // toggled, unlike clicked, also follows setChecked, so the combo boxes react to a loaded value
    // as well as to the user. A value equal to the current state raises no signal.
    connect(enabled, &QCheckBox::toggled, this, &KvTarvoPage::kvTarvoIsEnabledToggled);
}

// The finders' results are used unchecked, so the three combo boxes must exist under these names.
// Disabling them keeps their selection, and they stay bound to their keys.
void KvTarvoPage::kvTarvoIsEnabledToggled(bool on)
{
    findComboBox(kKvTarvoMode)->setEnabled(on);
    findComboBox(kKvTarvoTargetLossRate)->setEnabled(on);
    findComboBox(kKvTarvoCongestionControl)->setEnabled(on);
}

} // namespace ConfigApp

#include "moc_KvTarvoPage.cpp"
