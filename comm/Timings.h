#pragma once

// Every wait of the program in one place. The defaults are the values the adapter and its
// firmware are paced for; tests shorten them, the product never changes them.
struct Timings
{
    // HID report exchange pacing.
    int beforeFirstReportMs = 80;
    int betweenReportsMs = 50;
    int beforeReadMs = 50;
    // A probe writes a report only while at least this much of its budget is left.
    int probeWriteReserveMs = 1000;

    // HID initialisation and link supervision of an adapter.
    int hidInitWaitMs = 5000;
    int hidInitBudgetMs = 20000;
    int probeMaxMs = 3000;
    int probeFirstBackoffMs = 1000;
    int probeLaterBackoffMs = 5000;
    // How often a closed connection looks for its adapter to come back.
    int reopenCheckMs = 1000;

    // Adapter polling.
    int requestTimeoutMs = 5010;
    int pollPeriodMs = 3000;
    int ioPeriodMs = 100;
    // The first refresh after an automatic address assignment waits for the modules to restart.
    int afterAddressPollMs = 5000;
    int powerReadTimeoutMs = 10000;
    int busyWaitLimitMs = 29999;
    int basicInfoApplyMs = 6000;

    // Firmware upgrade channel.
    int upgradeBeforeAckWriteMs = 50;
    int upgradeReadTimeoutMs = 500;
    int upgradeAfterRestartMs = 5000;

    static const Timings &defaults();
};
