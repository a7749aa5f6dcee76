/* Another program reading the calibration: prints the system settings of
 * $DISPLAY (or "none") and its ramps' entries 0, 128 and 255 per channel. */
#include <stdio.h>
#include <stdlib.h>

#include "calibcore.h"

int main(void)
{
    unsigned char r[256], g[256], b[256];
    Adjustments *settings = LoadDefaultFile(NULL, 1.0, r, g, b);
    char *name = DefaultFileName(NULL);
    printf("file %s\n", name ? name : "?");
    free(name);
    if (settings == NULL) printf("settings none\n");
    else printf("settings %d %d\n", settings->gammaTarget, settings->gammaOffset);
    printf("red %d %d %d\ngreen %d %d %d\nblue %d %d %d\n", r[0], r[128], r[255], g[0], g[128], g[255], b[0], b[128],
           b[255]);
    free(settings);
    return 0;
}
