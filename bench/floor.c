/* The floor for the benchmark: the least a program can do to make wav.bin as
 * durably as clipbundle does. It reads setup.ini once, packs the two sources it
 * names behind the count byte and the length fields into a named temporary
 * beside wav.bin, syncs it, renames it onto wav.bin, syncs the folder and prints
 * the done line. No checks beyond what it needs to go on, no fallbacks: it is a
 * measure, not a tool. Built statically, as clipbundle is. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

/* The value after "key=" up to the line's end, as a C string in text; "" when
 * there is none. */
static const char* value_of(char* text, const char* key) {
    char* at = strstr(text, key);
    if (at == NULL) return "";
    at += strlen(key);
    at[strcspn(at, "\r\n")] = '\0';
    return at;
}

int main(void) {
    static char text[65536];
    const int ini = open("setup.ini", O_RDONLY);
    if (ini < 0) return 1;
    const ssize_t got = read(ini, text, sizeof text - 1);
    if (got <= 0) return 1;
    text[got] = '\0';
    /* Both keys are looked up before either value is cut out of the text. */
    char* first_at = strstr(text, "file1=");
    char* second_at = strstr(text, "file2=");
    if (first_at == NULL || second_at == NULL) return 1;
    const char* first = value_of(first_at, "file1=");
    const char* second = value_of(second_at, "file2=");

    const int sources[2] = {open(first, O_RDONLY), open(second, O_RDONLY)};
    unsigned char header[5] = {2};
    struct stat status[2];
    for (int i = 0; i < 2; ++i) {
        if (sources[i] < 0 || fstat(sources[i], &status[i]) != 0) return 3 + i;
        const off_t length = status[i].st_size > 44 ? status[i].st_size - 44 : 0;
        header[1 + 2 * i] = (unsigned char)(length >> 8);
        header[2 + 2 * i] = (unsigned char)length;
    }

    const int out = open("wav.bin.floor-tmp", O_WRONLY | O_CREAT | O_EXCL, 0666);
    if (out < 0 || write(out, header, sizeof header) != (ssize_t)sizeof header) return 7;
    for (int i = 0; i < 2; ++i) {
        off_t from = 44;
        size_t left = status[i].st_size > 44 ? (size_t)(status[i].st_size - 44) : 0;
        while (left > 0) {
            const ssize_t moved = copy_file_range(sources[i], &from, out, NULL, left, 0);
            if (moved <= 0) return 7;
            left -= (size_t)moved;
        }
    }
    if (fsync(out) != 0 || rename("wav.bin.floor-tmp", "wav.bin") != 0) return 7;
    const int folder = open(".", O_RDONLY | O_DIRECTORY);
    if (folder < 0 || fsync(folder) != 0) return 7;
    static const char done[] = "Done. Written to file wav.bin.\r\n\r";
    return write(1, done, sizeof done - 1) == (ssize_t)(sizeof done - 1) ? 0 : 7;
}
