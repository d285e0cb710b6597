/*
 * Defines a single int, set to zero, inside its own namespace, and nothing else.
 */
namespace layer_check_fixture {
int unused = 0;
}
