// Time budgets of the interface's unit tests, sized for a two-core machine
// that other work loads as well. A test that finishes returns at once; only a
// stuck one waits this long.

/** Any test or hook: the default of the test runner's configuration. */
export const TEST_BUDGET_MS = 60_000;

/**
 * A test that builds real editors over long or many documents, renders whole
 * pages or converts whole files: minutes on a loaded two-core machine.
 */
export const HEAVY_TEST_BUDGET_MS = 600_000;
