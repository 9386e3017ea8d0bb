// The entry of the script the host runs at document start in the top frame of
// its own pages. It is built on its own into one classic script with nothing
// to load at run time; the host puts this window's settings in front of it as
// the constant below, in a block of their own, so no other script sees them.
import { installPageGlobal, type PageConfig, type PageWindow } from './pageGlobal';

declare const VANTOREL_PAGE_CONFIG: PageConfig;

installPageGlobal(window as unknown as PageWindow, VANTOREL_PAGE_CONFIG);
