/** An editor hands its text to the tab this long after the last edit (or at once when a flow takes it). */
export const REPORT_DELAY_MS = 200;
