/* A paced playback PCM for tests, as an ALSA I/O plug-in: its play position
 * follows CLOCK_MONOTONIC from the moment it starts (and never passes what was
 * written: the device underruns then), it appends every frame handed to it to
 * a WAV file, and it logs each transfer's first frame and time.
 *
 *   pcm_type.qxpaced { lib "<path of this library>" }
 *   pcm.!default { type qxpaced; file "<out.wav>"; log "<transfers.txt>"; refuse_rate 44100; play "clock" }
 *
 * "file", "log", "refuse_rate" and "play" are optional. Formats: S16_LE, 1 or
 * 2 channels, the usual rates from 8000 to 192000 Hz, minus a refused one.
 * "play" says how the play position moves: "clock" (the default) in real
 * time as above, "at_once" to the end of what was written the moment it is
 * written (no frame waits in the device, which never underruns), "never" not
 * at all (the device fills and then takes nothing more).
 * Log lines: "<first frame> <frames> <CLOCK_MONOTONIC ns>", frames counted from
 * the open; each line is in the file once the transfer returns, for a test
 * that follows the device while it plays.
 */
#include <alsa/asoundlib.h>
#include <alsa/pcm_external.h>

#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

typedef enum { PLAY_CLOCK, PLAY_AT_ONCE, PLAY_NEVER } play_t;

typedef struct {
    snd_pcm_ioplug_t io;
    play_t play;
    FILE* wav;
    FILE* log;
    uint64_t wavBytes;
    int headerWritten;
    int running;
    uint64_t startNs;
    uint64_t transferred; /* frames handed over since prepare */
    uint64_t total;       /* frames handed over since open */
} paced_t;

static uint64_t nowNs(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (uint64_t)ts.tv_sec * 1000000000u + (uint64_t)ts.tv_nsec;
}

static void put16(unsigned char* p, unsigned v)
{
    p[0] = (unsigned char)v;
    p[1] = (unsigned char)(v >> 8);
}

static void put32(unsigned char* p, uint32_t v)
{
    put16(p, v & 0xffffu);
    put16(p + 2, v >> 16);
}

static void writeHeader(paced_t* pcm)
{
    unsigned char h[44];
    const unsigned channels = pcm->io.channels;
    const unsigned rate = pcm->io.rate;
    memcpy(h, "RIFF", 4);
    put32(h + 4, (uint32_t)(36 + pcm->wavBytes));
    memcpy(h + 8, "WAVEfmt ", 8);
    put32(h + 16, 16);
    put16(h + 20, 1);
    put16(h + 22, channels);
    put32(h + 24, rate);
    put32(h + 28, rate * channels * 2);
    put16(h + 32, channels * 2);
    put16(h + 34, 16);
    memcpy(h + 36, "data", 4);
    put32(h + 40, (uint32_t)pcm->wavBytes);
    fseek(pcm->wav, 0, SEEK_SET);
    fwrite(h, 1, sizeof h, pcm->wav);
    fseek(pcm->wav, 0, SEEK_END);
}

static snd_pcm_uframes_t clockFrames(const paced_t* pcm)
{
    if (!pcm->running)
        return 0;
    return (snd_pcm_uframes_t)((nowNs() - pcm->startNs) * pcm->io.rate / 1000000000u);
}

static int paced_start(snd_pcm_ioplug_t* io)
{
    paced_t* pcm = io->private_data;
    pcm->running = 1;
    pcm->startNs = nowNs();
    return 0;
}

static int paced_stop(snd_pcm_ioplug_t* io)
{
    paced_t* pcm = io->private_data;
    pcm->running = 0;
    return 0;
}

static snd_pcm_sframes_t paced_pointer(snd_pcm_ioplug_t* io)
{
    paced_t* pcm = io->private_data;
    snd_pcm_uframes_t played;
    if (pcm->play == PLAY_AT_ONCE)
        return (snd_pcm_sframes_t)pcm->transferred;
    if (pcm->play == PLAY_NEVER)
        return 0;
    played = clockFrames(pcm);
    if (played > pcm->transferred)
        return -EPIPE; /* everything written has played: underrun */
    return (snd_pcm_sframes_t)played;
}

static snd_pcm_sframes_t paced_transfer(snd_pcm_ioplug_t* io, const snd_pcm_channel_area_t* areas,
                                        snd_pcm_uframes_t offset, snd_pcm_uframes_t size)
{
    paced_t* pcm = io->private_data;
    const unsigned frameBytes = io->channels * 2;
    const char* data = (const char*)areas[0].addr + (areas[0].first + areas[0].step * offset) / 8;
    if (pcm->log) {
        fprintf(pcm->log, "%llu %lu %llu\n", (unsigned long long)pcm->total, (unsigned long)size,
                (unsigned long long)nowNs());
        fflush(pcm->log);
    }
    if (pcm->wav) {
        if (!pcm->headerWritten) {
            writeHeader(pcm);
            pcm->headerWritten = 1;
        }
        fwrite(data, 1, size * frameBytes, pcm->wav);
        pcm->wavBytes += size * frameBytes;
    }
    pcm->transferred += size;
    pcm->total += size;
    return (snd_pcm_sframes_t)size;
}

static int paced_prepare(snd_pcm_ioplug_t* io)
{
    paced_t* pcm = io->private_data;
    pcm->running = 0;
    pcm->transferred = 0;
    if (pcm->wav && !pcm->headerWritten) {
        writeHeader(pcm);
        pcm->headerWritten = 1;
    }
    return 0;
}

static int paced_poll_revents(snd_pcm_ioplug_t* io, struct pollfd* pfds, unsigned nfds, unsigned short* revents)
{
    uint64_t ticks;
    (void)nfds;
    if (read(pfds[0].fd, &ticks, sizeof ticks) < 0) {
        /* nothing to clear */
    }
    *revents = snd_pcm_avail_update(io->pcm) >= (snd_pcm_sframes_t)io->period_size ? POLLOUT : 0;
    return 0;
}

static int paced_hw_params(snd_pcm_ioplug_t* io, snd_pcm_hw_params_t* params)
{
    struct itimerspec spec;
    const uint64_t periodNs = (uint64_t)io->period_size * 1000000000u / io->rate;
    (void)params;
    memset(&spec, 0, sizeof spec);
    spec.it_interval.tv_sec = (time_t)(periodNs / 1000000000u);
    spec.it_interval.tv_nsec = (long)(periodNs % 1000000000u);
    spec.it_value = spec.it_interval;
    timerfd_settime(io->poll_fd, 0, &spec, NULL);
    return 0;
}

static int paced_close(snd_pcm_ioplug_t* io)
{
    paced_t* pcm = io->private_data;
    if (pcm->wav) {
        if (pcm->headerWritten)
            writeHeader(pcm);
        fclose(pcm->wav);
    }
    if (pcm->log)
        fclose(pcm->log);
    close(io->poll_fd);
    free(pcm);
    return 0;
}

static const snd_pcm_ioplug_callback_t paced_callbacks = {
    .start = paced_start,
    .stop = paced_stop,
    .pointer = paced_pointer,
    .transfer = paced_transfer,
    .close = paced_close,
    .hw_params = paced_hw_params,
    .prepare = paced_prepare,
    .poll_revents = paced_poll_revents,
};

SND_PCM_PLUGIN_DEFINE_FUNC(qxpaced)
{
    static const unsigned allRates[] = {8000,  11025, 16000, 22050,  32000, 44100,
                                        48000, 88200, 96000, 176400, 192000};
    unsigned rates[sizeof allRates / sizeof allRates[0]];
    unsigned rateCount = 0;
    static const unsigned accesses[] = {SND_PCM_ACCESS_RW_INTERLEAVED};
    static const unsigned formats[] = {SND_PCM_FORMAT_S16_LE};
    snd_config_iterator_t i, next;
    const char* file = NULL;
    const char* logFile = NULL;
    long refuseRate = 0;
    play_t play = PLAY_CLOCK;
    paced_t* pcm;
    unsigned r;
    int err;

    (void)root;
    snd_config_for_each(i, next, conf)
    {
        snd_config_t* n = snd_config_iterator_entry(i);
        const char* id;
        if (snd_config_get_id(n, &id) < 0)
            continue;
        if (strcmp(id, "comment") == 0 || strcmp(id, "type") == 0 || strcmp(id, "hint") == 0)
            continue;
        if (strcmp(id, "file") == 0) {
            if (snd_config_get_string(n, &file) < 0)
                return -EINVAL;
            continue;
        }
        if (strcmp(id, "log") == 0) {
            if (snd_config_get_string(n, &logFile) < 0)
                return -EINVAL;
            continue;
        }
        if (strcmp(id, "refuse_rate") == 0) {
            if (snd_config_get_integer(n, &refuseRate) < 0)
                return -EINVAL;
            continue;
        }
        if (strcmp(id, "play") == 0) {
            const char* how;
            if (snd_config_get_string(n, &how) < 0)
                return -EINVAL;
            if (strcmp(how, "clock") == 0)
                play = PLAY_CLOCK;
            else if (strcmp(how, "at_once") == 0)
                play = PLAY_AT_ONCE;
            else if (strcmp(how, "never") == 0)
                play = PLAY_NEVER;
            else {
                SNDERR("Unknown play %s", how);
                return -EINVAL;
            }
            continue;
        }
        SNDERR("Unknown field %s", id);
        return -EINVAL;
    }
    if (stream != SND_PCM_STREAM_PLAYBACK)
        return -EINVAL;

    pcm = calloc(1, sizeof *pcm);
    if (pcm == NULL)
        return -ENOMEM;
    if (file && (pcm->wav = fopen(file, "wb")) == NULL) {
        free(pcm);
        return -errno;
    }
    if (logFile && (pcm->log = fopen(logFile, "w")) == NULL) {
        if (pcm->wav)
            fclose(pcm->wav);
        free(pcm);
        return -errno;
    }
    pcm->play = play;
    pcm->io.version = SND_PCM_IOPLUG_VERSION;
    pcm->io.name = "paced test PCM";
    pcm->io.callback = &paced_callbacks;
    pcm->io.private_data = pcm;
    pcm->io.poll_fd = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    pcm->io.poll_events = POLLOUT;
    pcm->io.flags = SND_PCM_IOPLUG_FLAG_BOUNDARY_WA;
    err = snd_pcm_ioplug_create(&pcm->io, name, stream, mode);
    if (err < 0) {
        if (pcm->wav)
            fclose(pcm->wav);
        if (pcm->log)
            fclose(pcm->log);
        close(pcm->io.poll_fd);
        free(pcm);
        return err;
    }
    for (r = 0; r < sizeof allRates / sizeof allRates[0]; ++r) {
        if ((long)allRates[r] != refuseRate)
            rates[rateCount++] = allRates[r];
    }
    if ((err = snd_pcm_ioplug_set_param_list(&pcm->io, SND_PCM_IOPLUG_HW_ACCESS, 1, accesses)) < 0 ||
        (err = snd_pcm_ioplug_set_param_list(&pcm->io, SND_PCM_IOPLUG_HW_FORMAT, 1, formats)) < 0 ||
        (err = snd_pcm_ioplug_set_param_minmax(&pcm->io, SND_PCM_IOPLUG_HW_CHANNELS, 1, 2)) < 0 ||
        (err = snd_pcm_ioplug_set_param_list(&pcm->io, SND_PCM_IOPLUG_HW_RATE, rateCount, rates)) < 0 ||
        (err = snd_pcm_ioplug_set_param_minmax(&pcm->io, SND_PCM_IOPLUG_HW_PERIOD_BYTES, 64, 256 * 1024)) < 0 ||
        (err = snd_pcm_ioplug_set_param_minmax(&pcm->io, SND_PCM_IOPLUG_HW_PERIODS, 2, 64)) < 0) {
        snd_pcm_ioplug_delete(&pcm->io);
        return err;
    }
    *pcmp = pcm->io.pcm;
    return 0;
}

SND_PCM_PLUGIN_SYMBOL(qxpaced);
