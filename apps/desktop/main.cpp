/*
 * Hands the whole process to the desktop application's run.
 */
#include "desktop/application.h"

int main(int argc, char** argv) { return corvane::desktop::run(argc, argv); }
