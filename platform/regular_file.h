#ifndef VM3D_PLATFORM_REGULAR_FILE_H
#define VM3D_PLATFORM_REGULAR_FILE_H

/* Opens `path` read-only when it names a regular file (a symbolic link is
 * followed); the descriptor, in blocking mode and closed on exec, or -1.
 * Anything else (a folder, a device, a FIFO or a link to one) is refused
 * without waiting: a FIFO is never opened in blocking mode, where the open
 * would wait for a writer. Release the descriptor with close(). */
int platform_open_regular_file(const char* path);

#endif
