/* A plain C host built against the installed header and library. */
#include <quarvel/quarvel.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static int failures = 0;
#define CHECK(cond)                                            \
    do {                                                       \
        if (!(cond)) {                                         \
            fprintf(stderr, "c_host: check failed: %s\n", #cond); \
            ++failures;                                        \
        }                                                      \
    } while (0)

static char *ReadText(const char *path) {
    FILE *f = fopen(path, "rb");
    if (f == NULL) return NULL;
    static char text[4096];
    size_t n = fread(text, 1, sizeof text - 1, f);
    text[n] = 0;
    fclose(f);
    return text;
}

int main(int argc, char **argv) {
    const char *iniPath = argc > 1 ? argv[1] : "c_host_test.ini";
    const unsigned char bytes[4] = {0xFF, 0xFD, 0x80, 0x00};
    FrameHeader h;
    CHECK(GETMP2HEADINFO(&h, bytes) == 1);
    CHECK(h.syncword == 4095 && h.ID == 1 && h.layer == 2 && h.protection_bit == 1);
    CHECK(h.bitrate_index == 8 && h.sampling_frequency == 0 && h.mode == 0);

    unlink(iniPath);
    DecodeSettings s = {-7, -7, -7};
    GETDECODEINISETTINGS(iniPath, &s);
    CHECK(s.nr == 2 && s.nt == 3 && s.nc == 0);
    const char *ini = ReadText(iniPath);
    CHECK(ini != NULL);
    if (ini != NULL) {
        CHECK(strstr(ini, "[Decode]") != NULL);
        CHECK(strstr(ini, "nr=2") != NULL && strstr(ini, "nt=3") != NULL && strstr(ini, "nc=0") != NULL);
    }

    uint8_t **block = INITBSBUFFER();
    CHECK(block != NULL && *block != NULL);
    if (block != NULL && *block != NULL) {
        int zero = 1;
        for (long i = 0; i < 65536; ++i) zero &= (*block)[i] == 0;
        CHECK(zero);
    }
    FREEBSBUFFER();
    CHECK(*block == NULL);
    FREEBSBUFFER();
    CHECK(WEP(0) == 1);

    if (failures == 0) printf("c_host: all checks passed\n");
    return failures == 0 ? 0 : 1;
}
