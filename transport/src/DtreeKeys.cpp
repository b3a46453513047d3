/*
 * Defines the keys of the four category trees as static tables and hands them to the tree code. A
 * row names its parent by address inside its own table, so a key's path follows from the parent
 * links, while the category comes from the list near the end. Registration fills the trailing
 * columns (path, depth, index, table count), so the tables are writable and their keys have no
 * path until kelo_dtreeRegisterKeyTables has run. The named references let callers use single rows
 * while the arrays stay private.
 */
#include "DtreeKeys.h"

#include "ApiRegistry.h"

static keloTkey_t gcfg_core_table[1] = {
    {nullptr, "gcfg_core", 0, KELO_DTREE_BRANCH, 0, nullptr, {}, 0, 0, 0},
};
// The reference is another name for the row itself, so &gcfg_core is the row's own address.
// Binding it to a static object is constant initialization, so initializers elsewhere can already
// use it.
keloTkey_t& gcfg_core = gcfg_core_table[0];

// Zero is a valid id, not an empty slot: the setting's key is 2.0.0. Its 24 bytes equal
// KELO_PIPELINE_FEATURES_SIZE, and the two have to change together.
static keloTkey_t fcfg_core_table[2] = {
    {nullptr, "fcfg_core", 0, KELO_DTREE_BRANCH, 0, nullptr, {}, 0, 0, 0},
    {&fcfg_core_table[0], "fcfg_core_pipeline_features", 0, KELO_DTREE_XDATA, 24, nullptr, {}, 0, 0, 0},
};
keloTkey_t& fcfg_core = fcfg_core_table[0];
keloTkey_t& fcfg_core_pipeline_features = fcfg_core_table[1];

// The global and flow tables of this feature carry the same ids, and the category number tells
// them apart: CcTuneMode is 1.1.1 here and 2.1.1 in fcfg_keloep_table.
static keloTkey_t gcfg_keloep_table[2] = {
    {nullptr, "gcfg_keloep", 1, KELO_DTREE_BRANCH, 0, nullptr, {}, 0, 0, 0},
    {&gcfg_keloep_table[0], "gcfg_keloep_CcTuneMode", 1, KELO_DTREE_UINT32, 0, nullptr, {}, 0, 0, 0},
};
keloTkey_t& gcfg_keloep = gcfg_keloep_table[0];
keloTkey_t& gcfg_keloep_CcTuneMode = gcfg_keloep_table[1];

static keloTkey_t fcfg_keloep_table[2] = {
    {nullptr, "fcfg_keloep", 1, KELO_DTREE_BRANCH, 0, nullptr, {}, 0, 0, 0},
    {&fcfg_keloep_table[0], "fcfg_keloep_CcTuneMode", 1, KELO_DTREE_UINT32, 0, nullptr, {}, 0, 0, 0},
};
keloTkey_t& fcfg_keloep = fcfg_keloep_table[0];
keloTkey_t& fcfg_keloep_CcTuneMode = fcfg_keloep_table[1];

// Setting ids start at 0 here, so a row's position is its id plus one: gcfg_netmon_clearstats is
// row 3 but has key 1.2.2. The references below go by row, so inserting a row means renumbering
// them and raising the count in kKeyTables.
static keloTkey_t gcfg_netmon_table[4] = {
    {nullptr, "gcfg_netmon", 2, KELO_DTREE_BRANCH, 0, nullptr, {}, 0, 0, 0},
    {&gcfg_netmon_table[0], "gcfg_netmon_periodic", 0, KELO_DTREE_UINT32, 0, nullptr, {}, 0, 0, 0},
    {&gcfg_netmon_table[0], "gcfg_netmonlogstatsperiod", 1, KELO_DTREE_UINT32, 0, nullptr, {}, 0, 0, 0},
    {&gcfg_netmon_table[0], "gcfg_netmon_clearstats", 2, KELO_DTREE_UINT32, 0, nullptr, {}, 0, 0, 0},
};
keloTkey_t& gcfg_netmon = gcfg_netmon_table[0];
keloTkey_t& gcfg_netmon_periodic = gcfg_netmon_table[1];
keloTkey_t& gcfg_netmonlogstatsperiod = gcfg_netmon_table[2];
keloTkey_t& gcfg_netmon_clearstats = gcfg_netmon_table[3];

static keloTkey_t fcfg_netmon_table[4] = {
    {nullptr, "fcfg_netmon", 2, KELO_DTREE_BRANCH, 0, nullptr, {}, 0, 0, 0},
    {&fcfg_netmon_table[0], "fcfg_netmon_periodic", 0, KELO_DTREE_UINT32, 0, nullptr, {}, 0, 0, 0},
    {&fcfg_netmon_table[0], "fcfg_netmonlogstatsperiod", 1, KELO_DTREE_UINT32, 0, nullptr, {}, 0, 0, 0},
    {&fcfg_netmon_table[0], "fcfg_netmon_clearstats", 2, KELO_DTREE_UINT32, 0, nullptr, {}, 0, 0, 0},
};
keloTkey_t& fcfg_netmon = fcfg_netmon_table[0];
keloTkey_t& fcfg_netmon_periodic = fcfg_netmon_table[1];
keloTkey_t& fcfg_netmonlogstatsperiod = fcfg_netmon_table[2];
keloTkey_t& fcfg_netmon_clearstats = fcfg_netmon_table[3];

// Ids start at 1 here, so they happen to match the row numbers (gcfg_blockfec_tlr is row 1 and key
// 1.3.1); code must not rely on that match.
static keloTkey_t gcfg_blockfec_table[3] = {
    {nullptr, "gcfg_blockfec", 3, KELO_DTREE_BRANCH, 0, nullptr, {}, 0, 0, 0},
    {&gcfg_blockfec_table[0], "gcfg_blockfec_tlr", 1, KELO_DTREE_UINT32, 0, nullptr, {}, 0, 0, 0},
    {&gcfg_blockfec_table[0], "gcfg_blockfec_operating_mode", 2, KELO_DTREE_UINT32, 0, nullptr, {}, 0, 0, 0},
};
keloTkey_t& gcfg_blockfec = gcfg_blockfec_table[0];
keloTkey_t& gcfg_blockfec_tlr = gcfg_blockfec_table[1];
keloTkey_t& gcfg_blockfec_operating_mode = gcfg_blockfec_table[2];

static keloTkey_t fcfg_blockfec_table[3] = {
    {nullptr, "fcfg_blockfec", 3, KELO_DTREE_BRANCH, 0, nullptr, {}, 0, 0, 0},
    {&fcfg_blockfec_table[0], "fcfg_blockfec_tlr", 1, KELO_DTREE_UINT32, 0, nullptr, {}, 0, 0, 0},
    {&fcfg_blockfec_table[0], "fcfg_blockfec_operating_mode", 2, KELO_DTREE_UINT32, 0, nullptr, {}, 0, 0, 0},
};
keloTkey_t& fcfg_blockfec = fcfg_blockfec_table[0];
keloTkey_t& fcfg_blockfec_tlr = fcfg_blockfec_table[1];
keloTkey_t& fcfg_blockfec_operating_mode = fcfg_blockfec_table[2];

// A table may hold a top entity alone; the row still defines 1.4 as the feature's branch.
static keloTkey_t gcfg_pbenc_table[1] = {
    {nullptr, "gcfg_pbenc", 4, KELO_DTREE_BRANCH, 0, nullptr, {}, 0, 0, 0},
};
keloTkey_t& gcfg_pbenc = gcfg_pbenc_table[0];

static keloTkey_t fcfg_pbenc_table[1] = {
    {nullptr, "fcfg_pbenc", 4, KELO_DTREE_BRANCH, 0, nullptr, {}, 0, 0, 0},
};
keloTkey_t& fcfg_pbenc = fcfg_pbenc_table[0];

static keloTkey_t gcfg_test_table[8] = {
    {nullptr, "gcfg_test", 62, KELO_DTREE_BRANCH, 0, nullptr, {}, 0, 0, 0},
    {&gcfg_test_table[0], "gcfg_test_br1", 2, KELO_DTREE_BRANCH, 0, nullptr, {}, 0, 0, 0},
    {&gcfg_test_table[1], "gcfg_test_br1_setting1", 13, KELO_DTREE_UINT32, 0, nullptr, {}, 0, 0, 0},
    {&gcfg_test_table[1], "gcfg_test_br1_br2", 21, KELO_DTREE_BRANCH, 0, nullptr, {}, 0, 0, 0},
    {&gcfg_test_table[3], "gcfg_test_br1_br2_setting2", 24, KELO_DTREE_INT8, 0, nullptr, {}, 0, 0, 0},
    {&gcfg_test_table[1], "gcfg_test_br1_setting2", 34, KELO_DTREE_UINT8, 0, nullptr, {}, 0, 0, 0},
    {&gcfg_test_table[1], "gcfg_test_br1_setting3", 42, KELO_DTREE_XDATA, 6, nullptr, {}, 0, 0, 0},
    {&gcfg_test_table[0], "gcfg_test_setting0", 3, KELO_DTREE_UINT16, 0, nullptr, {}, 0, 0, 0},
};
keloTkey_t& gcfg_test = gcfg_test_table[0];
keloTkey_t& gcfg_test_br1 = gcfg_test_table[1];
keloTkey_t& gcfg_test_br1_setting1 = gcfg_test_table[2];
keloTkey_t& gcfg_test_br1_br2 = gcfg_test_table[3];
keloTkey_t& gcfg_test_br1_br2_setting2 = gcfg_test_table[4];
keloTkey_t& gcfg_test_br1_setting2 = gcfg_test_table[5];
keloTkey_t& gcfg_test_br1_setting3 = gcfg_test_table[6];
keloTkey_t& gcfg_test_setting0 = gcfg_test_table[7];

static keloTkey_t fcfg_test_table[6] = {
    {nullptr, "fcfg_test", 62, KELO_DTREE_BRANCH, 0, nullptr, {}, 0, 0, 0},
    {&fcfg_test_table[0], "fcfg_test_br1", 1, KELO_DTREE_BRANCH, 0, nullptr, {}, 0, 0, 0},
    {&fcfg_test_table[1], "fcfg_test_br1_br2", 1, KELO_DTREE_BRANCH, 0, nullptr, {}, 0, 0, 0},
    {&fcfg_test_table[1], "fcfg_test_br1_br3", 2, KELO_DTREE_BRANCH, 0, nullptr, {}, 0, 0, 0},
    {&fcfg_test_table[1], "fcfg_test_br1_setting1", 3, KELO_DTREE_UINT32, 0, nullptr, {}, 0, 0, 0},
    {&fcfg_test_table[0], "fcfg_test_setting0", 3, KELO_DTREE_UINT8, 0, nullptr, {}, 0, 0, 0},
};
keloTkey_t& fcfg_test = fcfg_test_table[0];
keloTkey_t& fcfg_test_br1 = fcfg_test_table[1];
keloTkey_t& fcfg_test_br1_br2 = fcfg_test_table[2];
keloTkey_t& fcfg_test_br1_br3 = fcfg_test_table[3];
keloTkey_t& fcfg_test_br1_setting1 = fcfg_test_table[4];
keloTkey_t& fcfg_test_setting0 = fcfg_test_table[5];

static keloTkey_t gstats_keloep_table[1] = {
    {nullptr, "gstats_keloep", 1, KELO_DTREE_BRANCH, 0, nullptr, {}, 0, 0, 0},
};
keloTkey_t& gstats_keloep = gstats_keloep_table[0];

static keloTkey_t fstats_keloep_table[1] = {
    {nullptr, "fstats_keloep", 1, KELO_DTREE_BRANCH, 0, nullptr, {}, 0, 0, 0},
};
keloTkey_t& fstats_keloep = fstats_keloep_table[0];

// Data stored under 3.2.1 is bounded by the 568 in the maxLength column; the flow table has the
// same bound for 4.2.1.
static keloTkey_t gstats_netmon_table[2] = {
    {nullptr, "gstats_netmon", 2, KELO_DTREE_BRANCH, 0, nullptr, {}, 0, 0, 0},
    {&gstats_netmon_table[0], "gstats_netmon1", 1, KELO_DTREE_XDATA, 568, nullptr, {}, 0, 0, 0},
};
keloTkey_t& gstats_netmon = gstats_netmon_table[0];
keloTkey_t& gstats_netmon1 = gstats_netmon_table[1];

static keloTkey_t fstats_netmon_table[2] = {
    {nullptr, "fstats_netmon", 2, KELO_DTREE_BRANCH, 0, nullptr, {}, 0, 0, 0},
    {&fstats_netmon_table[0], "fstats_netmon1", 1, KELO_DTREE_XDATA, 568, nullptr, {}, 0, 0, 0},
};
keloTkey_t& fstats_netmon = fstats_netmon_table[0];
keloTkey_t& fstats_netmon1 = fstats_netmon_table[1];

static keloTkey_t gstats_blockfec_table[1] = {
    {nullptr, "gstats_blockfec", 3, KELO_DTREE_BRANCH, 0, nullptr, {}, 0, 0, 0},
};
keloTkey_t& gstats_blockfec = gstats_blockfec_table[0];

static keloTkey_t fstats_blockfec_table[1] = {
    {nullptr, "fstats_blockfec", 3, KELO_DTREE_BRANCH, 0, nullptr, {}, 0, 0, 0},
};
keloTkey_t& fstats_blockfec = fstats_blockfec_table[0];

static keloTkey_t gstats_pbenc_table[1] = {
    {nullptr, "gstats_pbenc", 4, KELO_DTREE_BRANCH, 0, nullptr, {}, 0, 0, 0},
};
keloTkey_t& gstats_pbenc = gstats_pbenc_table[0];

static keloTkey_t fstats_pbenc_table[1] = {
    {nullptr, "fstats_pbenc", 4, KELO_DTREE_BRANCH, 0, nullptr, {}, 0, 0, 0},
};
keloTkey_t& fstats_pbenc = fstats_pbenc_table[0];

static keloTkey_t gstats_test_table[2] = {
    {nullptr, "gstats_test", 62, KELO_DTREE_BRANCH, 0, nullptr, {}, 0, 0, 0},
    {&gstats_test_table[0], "gstats_test_stats1", 0, KELO_DTREE_XDATA, 48, nullptr, {}, 0, 0, 0},
};
keloTkey_t& gstats_test = gstats_test_table[0];
keloTkey_t& gstats_test_stats1 = gstats_test_table[1];

static keloTkey_t fstats_test_table[2] = {
    {nullptr, "fstats_test", 62, KELO_DTREE_BRANCH, 0, nullptr, {}, 0, 0, 0},
    {&fstats_test_table[0], "fstats_test_stats1", 0, KELO_DTREE_XDATA, 48, nullptr, {}, 0, 0, 0},
};
keloTkey_t& fstats_test = fstats_test_table[0];
keloTkey_t& fstats_test_stats1 = fstats_test_table[1];

namespace {

// One registration job: a table, the tree it goes into and an optional step to run afterwards.
struct KeyTable
{
    // Supplies the first number of the keys; the static columns of a row do not hold it.
    uint32_t category;
    keloTkey_t* table;
    // Must equal the array's length, which the pointer no longer carries: a larger count would run
    // past the array, a smaller one would leave the last keys unregistered.
    uint32_t count;
    // Gives the table's top entity its handler table.
    void (*attach)(keloTkey_t* top);
};

// Has static storage because the top entity keeps a pointer to it.
const keloDtreeHandlers_t kFcfgCoreHandlers = {getHandler_fcfg_top, validateHandler_fcfg_top,
                                               setHandler_fcfg_top};

void attachFcfgCore(keloTkey_t* top)
{
    top->handlers = &kFcfgCoreHandlers;
}

// A new table needs an entry here, or its keys never get a path. Within a category the top ids
// ascend, for instance 0, 1, 2, 3, 4, 62 for global configuration. Only fcfg_core_table has an
// attach step; the other top rows get no handlers here.
const KeyTable kKeyTables[] = {
    {KELO_DTREE_GCFG, gcfg_core_table, 1, nullptr},
    {KELO_DTREE_FCFG, fcfg_core_table, 2, attachFcfgCore},
    {KELO_DTREE_GCFG, gcfg_keloep_table, 2, nullptr},
    {KELO_DTREE_FCFG, fcfg_keloep_table, 2, nullptr},
    {KELO_DTREE_GCFG, gcfg_netmon_table, 4, nullptr},
    {KELO_DTREE_FCFG, fcfg_netmon_table, 4, nullptr},
    {KELO_DTREE_GCFG, gcfg_blockfec_table, 3, nullptr},
    {KELO_DTREE_FCFG, fcfg_blockfec_table, 3, nullptr},
    {KELO_DTREE_GCFG, gcfg_pbenc_table, 1, nullptr},
    {KELO_DTREE_FCFG, fcfg_pbenc_table, 1, nullptr},
    {KELO_DTREE_GCFG, gcfg_test_table, 8, nullptr},
    {KELO_DTREE_FCFG, fcfg_test_table, 6, nullptr},
    {KELO_DTREE_GSTATS, gstats_keloep_table, 1, nullptr},
    {KELO_DTREE_FSTATS, fstats_keloep_table, 1, nullptr},
    {KELO_DTREE_GSTATS, gstats_netmon_table, 2, nullptr},
    {KELO_DTREE_FSTATS, fstats_netmon_table, 2, nullptr},
    {KELO_DTREE_GSTATS, gstats_blockfec_table, 1, nullptr},
    {KELO_DTREE_FSTATS, fstats_blockfec_table, 1, nullptr},
    {KELO_DTREE_GSTATS, gstats_pbenc_table, 1, nullptr},
    {KELO_DTREE_FSTATS, fstats_pbenc_table, 1, nullptr},
    {KELO_DTREE_GSTATS, gstats_test_table, 2, nullptr},
    {KELO_DTREE_FSTATS, fstats_test_table, 2, nullptr},
};

} // namespace

// Stops at the first table that fails and returns its code. Tables registered before it stay in
// their trees, so a caller that wants empty trees again has to call kelo_dtreeReleaseTrees.
int kelo_dtreeRegisterKeyTables()
{
    for (const KeyTable& entry : kKeyTables) {
        int rc = kelo_dtreeRegisterTable(entry.category, entry.table, entry.count);
        if (rc != KELO_OK) {
            return rc;
        }
        // Runs after registration succeeded, so a refused table gets no handlers. entry.table
        // points to row 0, which is the top entity in these tables.
        if (entry.attach != nullptr) {
            entry.attach(entry.table);
        }
    }
    return KELO_OK;
}
