// Key definitions of the configuration and statistics tree, one table per
// category and feature; each table runs in ascending key order with every
// parent before its children. The named entities are the keys callers use.
#pragma once

#include "Dtree.h"

extern keloTkey_t& gcfg_core;
extern keloTkey_t& fcfg_core;
extern keloTkey_t& fcfg_core_pipeline_features;
extern keloTkey_t& gcfg_keloep;
extern keloTkey_t& gcfg_keloep_CcTuneMode;
extern keloTkey_t& fcfg_keloep;
extern keloTkey_t& fcfg_keloep_CcTuneMode;
extern keloTkey_t& gcfg_netmon;
extern keloTkey_t& gcfg_netmon_periodic;
extern keloTkey_t& gcfg_netmonlogstatsperiod;
extern keloTkey_t& gcfg_netmon_clearstats;
extern keloTkey_t& fcfg_netmon;
extern keloTkey_t& fcfg_netmon_periodic;
extern keloTkey_t& fcfg_netmonlogstatsperiod;
extern keloTkey_t& fcfg_netmon_clearstats;
extern keloTkey_t& gcfg_blockfec;
extern keloTkey_t& gcfg_blockfec_tlr;
extern keloTkey_t& gcfg_blockfec_operating_mode;
extern keloTkey_t& fcfg_blockfec;
extern keloTkey_t& fcfg_blockfec_tlr;
extern keloTkey_t& fcfg_blockfec_operating_mode;
extern keloTkey_t& gcfg_pbenc;
extern keloTkey_t& fcfg_pbenc;
extern keloTkey_t& gcfg_test;
extern keloTkey_t& gcfg_test_br1;
extern keloTkey_t& gcfg_test_br1_setting1;
extern keloTkey_t& gcfg_test_br1_br2;
extern keloTkey_t& gcfg_test_br1_br2_setting2;
extern keloTkey_t& gcfg_test_br1_setting2;
extern keloTkey_t& gcfg_test_br1_setting3;
extern keloTkey_t& gcfg_test_setting0;
extern keloTkey_t& fcfg_test;
extern keloTkey_t& fcfg_test_br1;
extern keloTkey_t& fcfg_test_br1_br2;
extern keloTkey_t& fcfg_test_br1_br3;
extern keloTkey_t& fcfg_test_br1_setting1;
extern keloTkey_t& fcfg_test_setting0;
extern keloTkey_t& gstats_keloep;
extern keloTkey_t& fstats_keloep;
extern keloTkey_t& gstats_netmon;
extern keloTkey_t& gstats_netmon1;
extern keloTkey_t& fstats_netmon;
extern keloTkey_t& fstats_netmon1;
extern keloTkey_t& gstats_blockfec;
extern keloTkey_t& fstats_blockfec;
extern keloTkey_t& gstats_pbenc;
extern keloTkey_t& fstats_pbenc;
extern keloTkey_t& gstats_test;
extern keloTkey_t& gstats_test_stats1;
extern keloTkey_t& fstats_test;
extern keloTkey_t& fstats_test_stats1;

// Registers every key table in its category tree, in a fixed order: 0, 2 or 7.
int kelo_dtreeRegisterKeyTables();
