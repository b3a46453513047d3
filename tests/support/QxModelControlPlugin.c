/*
 * An ALSA control plug-in for tests: a sound card with a "Master" element,
 * made of "Master Playback Volume" (2 channels, 0..65535) and "Master
 * Playback Switch" (2 channels). Loaded through the test's ALSA configuration:
 *
 *   ctl_type.qxmodel { lib "<path of this library>" }
 *   ctl.!default { type qxmodel; state "<file>"; log "<file>" }
 *
 * "state" (optional) keeps the values in a file, so that every process that
 * opens the control (amixer too) sees the same values; "log" (optional)
 * receives one line for each write: the element name and the written values.
 * Without "state" the values live as long as the open control. "volume"
 * (optional) is the volume a fresh state starts with (default 65535).
 * "capture true" adds a recording side: "Microphone Capture Volume" (2 channels,
 * 0..65535) and "Capture Source" (items "Microphone" and "Stereo Mix").
 */
#include <alsa/asoundlib.h>
#include <alsa/control_external.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define QX_CHANNELS 2
#define QX_VOLUME_MAX 65535
#define QX_ELEMENTS 4
/* 4 elements of 2 channels make 8 numbers, the exact length of a state file. */
#define QX_VALUES (QX_ELEMENTS * QX_CHANNELS)

/* One row of the element table. A row's index is the key ALSA hands to the callbacks, and it also
   selects the row in QxModel's values, so reordering the table changes the meaning of existing
   state files. */
typedef struct {
    const char* name;
    int type;
    /* Values the element carries; at most QX_CHANNELS, the size of the rows and buffers they are
       copied through. */
    unsigned int count;
    /* Highest value accepted, the lowest being 0; for the enumerated element it is the index of
       the last item. */
    long high;
} QxElement;

/* The first two always; the capture elements when the configuration says "capture true". */
static const QxElement elements[QX_ELEMENTS] = {
    {"Master Playback Volume", SND_CTL_ELEM_TYPE_INTEGER, QX_CHANNELS, QX_VOLUME_MAX},
    {"Master Playback Switch", SND_CTL_ELEM_TYPE_BOOLEAN, QX_CHANNELS, 1},
    {"Microphone Capture Volume", SND_CTL_ELEM_TYPE_INTEGER, QX_CHANNELS, QX_VOLUME_MAX},
    {"Capture Source", SND_CTL_ELEM_TYPE_ENUMERATED, 1, 1},
};
/* The stored value of "Capture Source" is an index into this array. A further item needs a higher
   limit in the table and a new item count in both enumeration callbacks. */
static const char* const captureSources[2] = {"Microphone", "Stereo Mix"};

/* The state of one open control, allocated when it opens and freed by qxClose(). The callbacks
   reach it through ext.private_data. */
typedef struct {
    snd_ctl_ext_t ext;
    /* Both paths are owned copies, or NULL when the option is not given. */
    char* statePath;
    char* logPath;
    /* 2 or 4: the keys below it are offered. The rows above it still exist and still go through
       the state file. */
    int elementCount;
    long values[QX_ELEMENTS][QX_CHANNELS];
} QxModel;

/* Reads into a local array first and copies only when all 8 numbers arrived, so a missing, short
   or malformed file leaves the values in memory as they were. */
static void loadState(QxModel* model)
{
    if (model->statePath == NULL) {
        return;
    }
    FILE* file = fopen(model->statePath, "r");
    if (file == NULL) {
        return;
    }
    long v[QX_VALUES];
    int n = 0;
    while (n < QX_VALUES && fscanf(file, "%ld", &v[n]) == 1) {
        ++n;
    }
    if (n == QX_VALUES) {
        for (int i = 0; i < QX_VALUES; ++i) {
            /* The numbers lie row by row: i = 5 is row 2, channel 1, the second microphone
               channel. */
            model->values[i / QX_CHANNELS][i % QX_CHANNELS] = v[i];
        }
    }
    fclose(file);
}

/* Writes all rows, even those of capture elements that are not offered, because loadState()
   accepts only a full set. Untouched defaults would read "65535 65535 1 1 65535 65535 0 0". */
static void saveState(const QxModel* model)
{
    if (model->statePath == NULL) {
        return;
    }
    FILE* file = fopen(model->statePath, "w");
    if (file == NULL) {
        return;
    }
    for (int i = 0; i < QX_VALUES; ++i) {
        fprintf(file, "%ld%c", model->values[i / QX_CHANNELS][i % QX_CHANNELS], i + 1 < QX_VALUES ? ' ' : '\n');
    }
    fclose(file);
}

/* Opens and closes the file for each line, so a test can read it while the control is still open.
   Setting both volume channels to 100 appends "Master Playback Volume 100 100". */
static void logWrite(const QxModel* model, int key)
{
    if (model->logPath == NULL) {
        return;
    }
    FILE* file = fopen(model->logPath, "a");
    if (file == NULL) {
        return;
    }
    fprintf(file, "%s", elements[key].name);
    for (unsigned int c = 0; c < elements[key].count; ++c) {
        fprintf(file, " %ld", model->values[key][c]);
    }
    fprintf(file, "\n");
    fclose(file);
}

/* ext lies inside the model and is gone after the last free. */
static void qxClose(snd_ctl_ext_t* ext)
{
    QxModel* model = (QxModel*)ext->private_data;
    free(model->statePath);
    free(model->logPath);
    free(model);
}

static int qxElemCount(snd_ctl_ext_t* ext)
{
    return ((QxModel*)ext->private_data)->elementCount;
}

/* The key type is unsigned, so the "not found" key is a huge number and fails here too. Without
   capture, keys 2 and 3 are refused although the table has their rows. */
static int validKey(snd_ctl_ext_t* ext, snd_ctl_ext_key_t key)
{
    return key < (snd_ctl_ext_key_t)((QxModel*)ext->private_data)->elementCount;
}

static int qxElemList(snd_ctl_ext_t* ext, unsigned int offset, snd_ctl_elem_id_t* id)
{
    if (!validKey(ext, offset)) {
        return -EINVAL;
    }
    snd_ctl_elem_id_set_interface(id, SND_CTL_ELEM_IFACE_MIXER);
    snd_ctl_elem_id_set_name(id, elements[offset].name);
    return 0;
}

/* Matches by name alone and searches only the offered elements, so a capture name is not found
   when capture is off. */
static snd_ctl_ext_key_t qxFindElem(snd_ctl_ext_t* ext, const snd_ctl_elem_id_t* id)
{
    const char* name = snd_ctl_elem_id_get_name(id);
    for (int key = 0; key < ((QxModel*)ext->private_data)->elementCount; ++key) {
        if (strcmp(name, elements[key].name) == 0) {
            return (snd_ctl_ext_key_t)key;
        }
    }
    return SND_CTL_EXT_KEY_NOT_FOUND;
}

static int qxGetAttribute(snd_ctl_ext_t* ext, snd_ctl_ext_key_t key, int* type, unsigned int* acc,
                          unsigned int* count)
{
    if (!validKey(ext, key)) {
        return -EINVAL;
    }
    *type = elements[key].type;
    *acc = SND_CTL_EXT_ACCESS_READWRITE;
    *count = elements[key].count;
    return 0;
}

static int qxGetIntegerInfo(snd_ctl_ext_t* ext, snd_ctl_ext_key_t key, long* imin, long* imax, long* istep)
{
    if (!validKey(ext, key)) {
        return -EINVAL;
    }
    *imin = 0;
    *imax = elements[key].high;
    *istep = 1;
    return 0;
}

static int qxReadInteger(snd_ctl_ext_t* ext, snd_ctl_ext_key_t key, long* value)
{
    QxModel* model = (QxModel*)ext->private_data;
    if (!validKey(ext, key)) {
        return -EINVAL;
    }
    /* Reading the file anew shows what another process has written since. */
    loadState(model);
    for (unsigned int c = 0; c < elements[key].count; ++c) {
        value[c] = model->values[key][c];
    }
    return 0;
}

static int qxWriteInteger(snd_ctl_ext_t* ext, snd_ctl_ext_key_t key, long* value)
{
    QxModel* model = (QxModel*)ext->private_data;
    if (!validKey(ext, key)) {
        return -EINVAL;
    }
    /* All channels are checked before any is stored, so a bad second value leaves the first
       unchanged. */
    for (unsigned int c = 0; c < elements[key].count; ++c) {
        if (value[c] < 0 || value[c] > elements[key].high) {
            return -EINVAL;
        }
    }
    /* saveState() rewrites the whole file; without this reload, old values in memory would
       overwrite what another process set on other elements. */
    loadState(model);
    int changed = 0;
    for (unsigned int c = 0; c < elements[key].count; ++c) {
        /* One differing channel is enough: 100 100 to 100 200 returns 1, and repeating that write
           returns 0. An unchanged write is still saved and logged. */
        changed |= model->values[key][c] != value[c];
        model->values[key][c] = value[c];
    }
    saveState(model);
    logWrite(model, (int)key);
    return changed;
}

static int qxGetEnumeratedInfo(snd_ctl_ext_t* ext, snd_ctl_ext_key_t key, unsigned int* items)
{
    if (!validKey(ext, key) || elements[key].type != SND_CTL_ELEM_TYPE_ENUMERATED) {
        return -EINVAL;
    }
    *items = 2;
    return 0;
}

static int qxGetEnumeratedName(snd_ctl_ext_t* ext, snd_ctl_ext_key_t key, unsigned int item, char* name,
                               size_t nameMaxLength)
{
    if (!validKey(ext, key) || elements[key].type != SND_CTL_ELEM_TYPE_ENUMERATED || item >= 2 ||
        nameMaxLength == 0) {
        return -EINVAL;
    }
    /* strncpy adds no terminator when the name fills the space, hence the byte set by hand below.
       The check above refuses a length of 0, from which the subtraction would wrap around. */
    strncpy(name, captureSources[item], nameMaxLength - 1);
    name[nameMaxLength - 1] = '\0';
    return 0;
}

/* Items are stored as integers like the rest, so this goes through qxReadInteger() and converts.
   After an error the loop copies nothing, as the local array was not filled. */
static int qxReadEnumerated(snd_ctl_ext_t* ext, snd_ctl_ext_key_t key, unsigned int* items)
{
    long values[QX_CHANNELS];
    const int rc = qxReadInteger(ext, key, values);
    for (unsigned int c = 0; rc == 0 && c < elements[key].count; ++c) {
        items[c] = (unsigned int)values[c];
    }
    return rc;
}

/* The key is checked before it indexes the table; the range of the item is left to
   qxWriteInteger(), which refuses anything but 0 and 1 here. */
static int qxWriteEnumerated(snd_ctl_ext_t* ext, snd_ctl_ext_key_t key, unsigned int* items)
{
    if (!validKey(ext, key)) {
        return -EINVAL;
    }
    long values[QX_CHANNELS] = {0, 0};
    for (unsigned int c = 0; c < elements[key].count; ++c) {
        values[c] = (long)items[c];
    }
    return qxWriteInteger(ext, key, values);
}

static void qxSubscribeEvents(snd_ctl_ext_t* ext, int subscribe)
{
    (void)ext;
    (void)subscribe;
}

static int qxReadEvent(snd_ctl_ext_t* ext, snd_ctl_elem_id_t* id, unsigned int* eventMask)
{
    (void)ext;
    (void)id;
    (void)eventMask;
    /* Tells ALSA that no event is pending: a change by another process is not announced and shows
       only at the next read. */
    return -EAGAIN;
}

/* Static because each open control keeps a pointer to it; every open fills in the same functions. */
static snd_ctl_ext_callback_t qxCallbacks;

/* Copies the text, as the configuration node owns the original; the caller frees the copy. A node
   that holds no string gives NULL, which counts as an option not given. */
static char* stringParameter(snd_config_t* node)
{
    const char* text = NULL;
    if (snd_config_get_string(node, &text) < 0 || text == NULL) {
        return NULL;
    }
    return strdup(text);
}

/* Opens the control: reads the options from conf, sets the starting values, then registers the
   model with ALSA. The macro supplies the parameters used in the body. */
SND_CTL_PLUGIN_DEFINE_FUNC(qxmodel)
{
    (void)root;
    /* Zeroed memory gives NULL paths and makes "Microphone" (item 0) the starting capture source. */
    QxModel* model = (QxModel*)calloc(1, sizeof(QxModel));
    if (model == NULL) {
        return -ENOMEM;
    }
    long volume = QX_VOLUME_MAX;
    int capture = 0;
    snd_config_iterator_t i, next;
    snd_config_for_each(i, next, conf)
    {
        snd_config_t* node = snd_config_iterator_entry(i);
        const char* id = NULL;
        if (snd_config_get_id(node, &id) < 0) {
            continue;
        }
        if (strcmp(id, "state") == 0) {
            model->statePath = stringParameter(node);
        } else if (strcmp(id, "log") == 0) {
            model->logPath = stringParameter(node);
        } else if (strcmp(id, "volume") == 0) {
            snd_config_get_integer(node, &volume);
        } else if (strcmp(id, "capture") == 0) {
            /* An unreadable value gives a negative result and counts as false. */
            capture = snd_config_get_bool(node) > 0;
        }
    }
    model->elementCount = capture ? QX_ELEMENTS : 2;
    /* These values hold until a read or write finds a complete state file, which then replaces
       them. */
    for (int c = 0; c < QX_CHANNELS; ++c) {
        model->values[0][c] = volume;
        model->values[1][c] = 1;
        model->values[2][c] = volume;
    }

    qxCallbacks.close = qxClose;
    qxCallbacks.elem_count = qxElemCount;
    qxCallbacks.elem_list = qxElemList;
    qxCallbacks.find_elem = qxFindElem;
    qxCallbacks.get_attribute = qxGetAttribute;
    qxCallbacks.get_integer_info = qxGetIntegerInfo;
    qxCallbacks.read_integer = qxReadInteger;
    qxCallbacks.write_integer = qxWriteInteger;
    qxCallbacks.get_enumerated_info = qxGetEnumeratedInfo;
    qxCallbacks.get_enumerated_name = qxGetEnumeratedName;
    qxCallbacks.read_enumerated = qxReadEnumerated;
    qxCallbacks.write_enumerated = qxWriteEnumerated;
    qxCallbacks.subscribe_events = qxSubscribeEvents;
    qxCallbacks.read_event = qxReadEvent;

    model->ext.version = SND_CTL_EXT_VERSION;
    model->ext.card_idx = 0;
    /* Copying one byte less than the size keeps the zero from calloc as terminator; the same holds
       for the names below. */
    strncpy(model->ext.id, "QxModel", sizeof(model->ext.id) - 1);
    strncpy(model->ext.driver, "qxmodel", sizeof(model->ext.driver) - 1);
    strncpy(model->ext.name, "Qx Model", sizeof(model->ext.name) - 1);
    strncpy(model->ext.longname, "Qx Model control", sizeof(model->ext.longname) - 1);
    strncpy(model->ext.mixername, "Qx Model Mixer", sizeof(model->ext.mixername) - 1);
    /* There is no descriptor to wait on, in keeping with qxReadEvent(). */
    model->ext.poll_fd = -1;
    model->ext.callback = &qxCallbacks;
    model->ext.private_data = model;

    int err = snd_ctl_ext_create(&model->ext, name, mode);
    if (err < 0) {
        /* Without a handle nobody would call qxClose(), so the model is freed here. */
        free(model->statePath);
        free(model->logPath);
        free(model);
        return err;
    }
    *handlep = model->ext.handle;
    return 0;
}

/* Exports the versioned symbol ALSA looks for when it loads the library as a control plug-in. */
SND_CTL_PLUGIN_SYMBOL(qxmodel);
