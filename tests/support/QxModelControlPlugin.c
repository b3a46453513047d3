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
 */
#include <alsa/asoundlib.h>
#include <alsa/control_external.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define QX_CHANNELS 2
#define QX_VOLUME_MAX 65535

enum { KeyVolume = 0, KeyLast = 2, KeySwitch = 1 };

static const char* const elementNames[KeyLast] = {"Master Playback Volume", "Master Playback Switch"};

typedef struct {
    snd_ctl_ext_t ext;
    char* statePath;
    char* logPath;
    long values[KeyLast][QX_CHANNELS];
} QxModel;

static void loadState(QxModel* model)
{
    if (model->statePath == NULL) {
        return;
    }
    FILE* file = fopen(model->statePath, "r");
    if (file == NULL) {
        return;
    }
    long v[KeyLast * QX_CHANNELS];
    if (fscanf(file, "%ld %ld %ld %ld", &v[0], &v[1], &v[2], &v[3]) == 4) {
        for (int i = 0; i < KeyLast * QX_CHANNELS; ++i) {
            model->values[i / QX_CHANNELS][i % QX_CHANNELS] = v[i];
        }
    }
    fclose(file);
}

static void saveState(const QxModel* model)
{
    if (model->statePath == NULL) {
        return;
    }
    FILE* file = fopen(model->statePath, "w");
    if (file == NULL) {
        return;
    }
    fprintf(file, "%ld %ld %ld %ld\n", model->values[0][0], model->values[0][1], model->values[1][0],
            model->values[1][1]);
    fclose(file);
}

static void logWrite(const QxModel* model, int key, const long* values)
{
    if (model->logPath == NULL) {
        return;
    }
    FILE* file = fopen(model->logPath, "a");
    if (file == NULL) {
        return;
    }
    fprintf(file, "%s %ld %ld\n", elementNames[key], values[0], values[1]);
    fclose(file);
}

static void qxClose(snd_ctl_ext_t* ext)
{
    QxModel* model = (QxModel*)ext->private_data;
    free(model->statePath);
    free(model->logPath);
    free(model);
}

static int qxElemCount(snd_ctl_ext_t* ext)
{
    (void)ext;
    return KeyLast;
}

static int qxElemList(snd_ctl_ext_t* ext, unsigned int offset, snd_ctl_elem_id_t* id)
{
    (void)ext;
    if (offset >= KeyLast) {
        return -EINVAL;
    }
    snd_ctl_elem_id_set_interface(id, SND_CTL_ELEM_IFACE_MIXER);
    snd_ctl_elem_id_set_name(id, elementNames[offset]);
    return 0;
}

static snd_ctl_ext_key_t qxFindElem(snd_ctl_ext_t* ext, const snd_ctl_elem_id_t* id)
{
    (void)ext;
    const char* name = snd_ctl_elem_id_get_name(id);
    for (int key = 0; key < KeyLast; ++key) {
        if (strcmp(name, elementNames[key]) == 0) {
            return (snd_ctl_ext_key_t)key;
        }
    }
    return SND_CTL_EXT_KEY_NOT_FOUND;
}

static int qxGetAttribute(snd_ctl_ext_t* ext, snd_ctl_ext_key_t key, int* type, unsigned int* acc,
                          unsigned int* count)
{
    (void)ext;
    if (key >= KeyLast) {
        return -EINVAL;
    }
    *type = key == KeyVolume ? SND_CTL_ELEM_TYPE_INTEGER : SND_CTL_ELEM_TYPE_BOOLEAN;
    *acc = SND_CTL_EXT_ACCESS_READWRITE;
    *count = QX_CHANNELS;
    return 0;
}

static int qxGetIntegerInfo(snd_ctl_ext_t* ext, snd_ctl_ext_key_t key, long* imin, long* imax, long* istep)
{
    (void)ext;
    if (key >= KeyLast) {
        return -EINVAL;
    }
    *imin = 0;
    *imax = key == KeyVolume ? QX_VOLUME_MAX : 1;
    *istep = 1;
    return 0;
}

static int qxReadInteger(snd_ctl_ext_t* ext, snd_ctl_ext_key_t key, long* value)
{
    QxModel* model = (QxModel*)ext->private_data;
    if (key >= KeyLast) {
        return -EINVAL;
    }
    loadState(model);
    for (int c = 0; c < QX_CHANNELS; ++c) {
        value[c] = model->values[key][c];
    }
    return 0;
}

static int qxWriteInteger(snd_ctl_ext_t* ext, snd_ctl_ext_key_t key, long* value)
{
    QxModel* model = (QxModel*)ext->private_data;
    if (key >= KeyLast) {
        return -EINVAL;
    }
    const long high = key == KeyVolume ? QX_VOLUME_MAX : 1;
    for (int c = 0; c < QX_CHANNELS; ++c) {
        if (value[c] < 0 || value[c] > high) {
            return -EINVAL;
        }
    }
    loadState(model);
    int changed = 0;
    for (int c = 0; c < QX_CHANNELS; ++c) {
        changed |= model->values[key][c] != value[c];
        model->values[key][c] = value[c];
    }
    saveState(model);
    logWrite(model, (int)key, value);
    return changed;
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
    return -EAGAIN;
}

static snd_ctl_ext_callback_t qxCallbacks;

static char* stringParameter(snd_config_t* node)
{
    const char* text = NULL;
    if (snd_config_get_string(node, &text) < 0 || text == NULL) {
        return NULL;
    }
    return strdup(text);
}

SND_CTL_PLUGIN_DEFINE_FUNC(qxmodel)
{
    (void)root;
    QxModel* model = (QxModel*)calloc(1, sizeof(QxModel));
    if (model == NULL) {
        return -ENOMEM;
    }
    long volume = QX_VOLUME_MAX;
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
        }
    }
    for (int c = 0; c < QX_CHANNELS; ++c) {
        model->values[KeyVolume][c] = volume;
        model->values[KeySwitch][c] = 1;
    }

    qxCallbacks.close = qxClose;
    qxCallbacks.elem_count = qxElemCount;
    qxCallbacks.elem_list = qxElemList;
    qxCallbacks.find_elem = qxFindElem;
    qxCallbacks.get_attribute = qxGetAttribute;
    qxCallbacks.get_integer_info = qxGetIntegerInfo;
    qxCallbacks.read_integer = qxReadInteger;
    qxCallbacks.write_integer = qxWriteInteger;
    qxCallbacks.subscribe_events = qxSubscribeEvents;
    qxCallbacks.read_event = qxReadEvent;

    model->ext.version = SND_CTL_EXT_VERSION;
    model->ext.card_idx = 0;
    strncpy(model->ext.id, "QxModel", sizeof(model->ext.id) - 1);
    strncpy(model->ext.driver, "qxmodel", sizeof(model->ext.driver) - 1);
    strncpy(model->ext.name, "Qx Model", sizeof(model->ext.name) - 1);
    strncpy(model->ext.longname, "Qx Model control", sizeof(model->ext.longname) - 1);
    strncpy(model->ext.mixername, "Qx Model Mixer", sizeof(model->ext.mixername) - 1);
    model->ext.poll_fd = -1;
    model->ext.callback = &qxCallbacks;
    model->ext.private_data = model;

    int err = snd_ctl_ext_create(&model->ext, name, mode);
    if (err < 0) {
        free(model->statePath);
        free(model->logPath);
        free(model);
        return err;
    }
    *handlep = model->ext.handle;
    return 0;
}

SND_CTL_PLUGIN_SYMBOL(qxmodel);
