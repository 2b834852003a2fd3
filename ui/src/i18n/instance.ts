import { resources } from './catalogue';
import { createTranslator } from './translator';

/**
 * The interface's one catalogue. It starts in Simplified Chinese so that the first frame is
 * Chinese; the start-up language choice switches it once the app info has arrived.
 */
export const i18n = createTranslator(resources);

export const { t, exists, makeT } = i18n;
