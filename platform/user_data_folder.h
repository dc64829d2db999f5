#ifndef VM3D_PLATFORM_USER_DATA_FOLDER_H
#define VM3D_PLATFORM_USER_DATA_FOLDER_H

/* The per-user application-data folder of `application`:
 * "$XDG_DATA_HOME/<application>", or "$HOME/.local/share/<application>"
 * when XDG_DATA_HOME is unset or empty. A new string that the caller
 * releases with free(); null when neither variable is set or memory runs
 * out. The folder itself is neither tested nor created. */
char* platform_user_data_folder(const char* application);

#endif
