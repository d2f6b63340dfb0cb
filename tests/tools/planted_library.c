/* A library that another user left where a careless program might load it: loading it runs its
 * constructor, which leaves a mark (a line in the file NEMBREL_PLANTED_MARKER names). */
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

__attribute__((constructor)) static void plantedCodeRuns(void)
{
    const char *marker = getenv("NEMBREL_PLANTED_MARKER");
    if (marker == NULL) {
        return;
    }
    int fd = open(marker, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd >= 0) {
        (void)!write(fd, "planted code ran\n", 17);
        close(fd);
    }
}

/* What a program linked with the version library or hidapi binds at its start, so that the
 * loader takes this file for the real one and runs its constructor (a file without them would
 * only stop such a program, as a planted library with them would not). Never called. */
void *Java_rizever_1client_1imaging_cam_RadidOdiDLLDlg_GetFileVersionInfoDLL(void) { return NULL; }
int hid_init(void) { return -1; }
int hid_exit(void) { return 0; }
void *hid_enumerate(void) { return NULL; }
void hid_free_enumeration(void) {}
void *hid_open_path(void) { return NULL; }
int hid_set_nonblocking(void) { return -1; }
int hid_write(void) { return -1; }
int hid_read(void) { return -1; }
void hid_close(void) {}
const void *hid_error(void) { return NULL; }
