// sysfiles.h - the AUTOEXEC.BAT and CONFIG.SYS editors.
#pragma once
#include "project.h"

void edit_autoexec(project* p);
void edit_config(project* p);
