// The installed headers are complete, and agree with each other.
#include <vyr/vyr.h>
