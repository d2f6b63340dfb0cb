/* One of the simulated camera's stand-ins alone (STAND_IN, its symbol, taken from the list in
 * StandIns.h by the build), as a stray LD_PRELOAD would bring it into the JVM: the test kit must
 * refuse to install and name that symbol. */
void stand_in(void) __asm__(STAND_IN);
void stand_in(void) {}
