/*
 * Builds the path from the first of two environment variables that is set and not empty.
 */
#include "platform/user_data_folder.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* base + "/" + middle + "/" + application, each part sized from its length. */
static char* join_folder(const char* base, const char* middle, const char* application)
{
    // Two slashes and the NUL are counted: "/home/a", ".local/share" and "app" take 7 + 1 + 12 + 1
    // + 3 + 1 = 25 bytes. An empty middle drops one slash and leaves one byte unused.
    const size_t size = strlen(base) + 1 + strlen(middle) + 1 + strlen(application) + 1;
    char* folder = (char*)malloc(size);
    if (!folder)
        return NULL;
    if (middle[0])
        snprintf(folder, size, "%s/%s/%s", base, middle, application);
    else
        snprintf(folder, size, "%s/%s", base, application);
    return folder;
}

char* platform_user_data_folder(const char* application)
{
    const char* data_home = getenv("XDG_DATA_HOME");
    if (data_home && data_home[0])
        return join_folder(data_home, "", application);
    const char* home = getenv("HOME");
    if (home && home[0])
        return join_folder(home, ".local/share", application);
    return NULL;
}
