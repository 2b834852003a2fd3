// The help drawer's decisions, as plain functions: which section to show, what a link in a
// document points at, what a search keeps, and when a step may be jumped to.
import { isStepId, stepIndex, type StepId } from '../lib/steps';
import type { DocSection } from '../lib/types';

/** Sections depth-first, each before its children. */
export function treeOrder(sections: readonly DocSection[]): DocSection[] {
  const out: DocSection[] = [];
  const walk = (list: readonly DocSection[]) => {
    for (const s of list) {
      out.push(s);
      walk(s.children ?? []);
    }
  };
  walk(sections);
  return out;
}

export function findSection(sections: readonly DocSection[], id: string): DocSection | undefined {
  return treeOrder(sections).find((s) => s.id === id);
}

/** The first section, in tree order, that belongs to the wizard step. */
export function sectionOfStep(sections: readonly DocSection[], step: string): DocSection | undefined {
  return treeOrder(sections).find((s) => s.wizardStep === step);
}

export interface SectionChoiceInput {
  readonly sections: readonly DocSection[];
  /** The drawer has not acted before. */
  readonly firstTime: boolean;
  readonly requestChanged: boolean;
  readonly languageChanged: boolean;
  readonly requestedId: string | null;
  readonly currentStep: string;
  /** Selected for the language acted on before (section ids are shared between languages). */
  readonly previousLanguageSelected?: string;
  readonly selected?: string;
}

/** The section to show when a help request arrives or the language changes; null when there is none. */
export function chooseSection(input: SectionChoiceInput): string | null {
  const candidates: (string | null | undefined)[] = [];
  const stepSection = sectionOfStep(input.sections, input.currentStep)?.id;
  if (input.requestChanged) candidates.push(input.requestedId);
  if (input.firstTime) {
    candidates.push(stepSection, input.selected);
  } else {
    if (input.languageChanged) candidates.push(input.previousLanguageSelected);
    candidates.push(input.selected, stepSection);
  }
  const all = treeOrder(input.sections);
  const exists = (id: string | null | undefined): id is string => !!id && all.some((s) => s.id === id);
  return candidates.find(exists) ?? (exists('overview') ? 'overview' : (all[0]?.id ?? null));
}

/** A step can be jumped to once the wizard has reached it (the diagnose panel counts as verify). */
export function isReachable(step: string, furthestStep: StepId): boolean {
  return isStepId(step) && stepIndex(step) >= 0 && stepIndex(step) <= stepIndex(furthestStep);
}

/** The page without its first line when that line repeats the title as a top heading. */
export function dropRepeatedTitle(markdown: string, title: string): string {
  const end = markdown.indexOf('\n');
  const first = (end < 0 ? markdown : markdown.slice(0, end)).trim();
  if (!first.startsWith('# ') || first.slice(2).trim() !== title.trim()) return markdown;
  return end < 0 ? '' : markdown.slice(end + 1);
}

/**
 * Keeps sections whose title or page text contains the text (ignoring case), and parents of kept
 * sections. A page whose text has not arrived yet is matched by its title until it does.
 */
export function filterSections(
  sections: readonly DocSection[],
  query: string,
  loadedMarkdown: (id: string) => string | undefined,
): readonly DocSection[] {
  const needle = query.trim().toLowerCase();
  if (!needle) return sections;
  const keep = (list: readonly DocSection[]): DocSection[] =>
    list.flatMap((s) => {
      const children = keep(s.children ?? []);
      const own =
        s.title.toLowerCase().includes(needle) || (loadedMarkdown(s.id)?.toLowerCase().includes(needle) ?? false);
      return own || children.length > 0 ? [{ ...s, children }] : [];
    });
  return keep(sections);
}

export type LinkTarget =
  | { readonly kind: 'step'; readonly step: StepId }
  | { readonly kind: 'section'; readonly id: string }
  | { readonly kind: 'external'; readonly url: string }
  | { readonly kind: 'unsupported' };

function wizardStep(address: string): StepId | null {
  const trimmed = address.trim();
  const prefix = ['wizard://', '#step:'].find((p) => trimmed.startsWith(p));
  if (!prefix) return null;
  const rest = trimmed.slice(prefix.length).replace(/\/+$/, '');
  return isStepId(rest) ? rest : null;
}

/** What a link address in a document points at. */
export function classifyLink(address: string | null | undefined, sections: readonly DocSection[]): LinkTarget {
  if (!address) return { kind: 'unsupported' };
  const step = wizardStep(address);
  if (step) return { kind: 'step', step };
  if (/^https?:\/\//i.test(address)) return { kind: 'external', url: address };
  const target = address.replace(/^\.\//, '').split('#')[0].split('?')[0];
  const section = target ? treeOrder(sections).find((s) => s.id === target || s.path === target) : undefined;
  return section ? { kind: 'section', id: section.id } : { kind: 'unsupported' };
}

const SAFE_SCHEME = /^(https?|ircs?|mailto|xmpp)$/i;

/**
 * The address as it is when it is relative or uses a safe scheme, else empty. An address is
 * relative when it has no colon, or its first colon comes after a "/", "?" or "#".
 */
function safeAddress(address: string): string {
  const colon = address.indexOf(':');
  if (colon === -1) return address;
  const before = (mark: string) => {
    const at = address.indexOf(mark);
    return at !== -1 && at < colon;
  };
  if (before('/') || before('?') || before('#')) return address;
  return SAFE_SCHEME.test(address.slice(0, colon)) ? address : '';
}

/**
 * Addresses kept in a rendered document: wizard links, relative addresses and the schemes
 * http, https, irc, ircs, mailto and xmpp; every other address becomes empty.
 */
export function keepAddress(address: string): string {
  return wizardStep(address) ? address : safeAddress(address);
}

/**
 * The address an image may load from: only a relative path on our own origin. An image from
 * anywhere else would tell that site who reads the page, and when. Null for every other address.
 */
export function localImageSource(address: string | null | undefined): string | null {
  if (!address) return null;
  // What a browser ignores in an address: tabs and line breaks anywhere, controls and spaces at the ends.
  const cleaned = address.replace(/[\t\n\r]/g, '').replace(/^[\u0000-\u0020]+|[\u0000-\u0020]+$/g, '');
  if (!cleaned || /^[/\\]/.test(cleaned) || /^[a-z][a-z0-9+.-]*:/i.test(cleaned)) return null;
  return safeAddress(cleaned) === cleaned ? cleaned : null;
}
