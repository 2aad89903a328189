// The document's form fields as the page meets them: filling from the page and
// the panel, creating fields with the two form tools, picking a field and
// reading, changing or deleting it, and flattening the document.
import type { Backend } from '../bridge/backend';
import type { FormField, Rect } from '../bridge/types';
import type { ListedAnnotation } from '../annotate/annotation-work.svelte';
import type { Colour } from '../ui/colours';
import { panelToggle, type FeatureRow } from '../catalog/feature-table';
import { askConfirm } from '../dialogs/dialog-host.svelte';
import { followDocument, reloadList, type DocumentContext } from '../document/context';
import { showToast } from '../document/toast.svelte';
import type { PageField } from '../view/page-marks';

export type FieldFont = 'helvetica' | 'times' | 'courier';
export type CheckStyle = 'check' | 'cross' | 'circle' | 'square';

export interface FieldStyle {
  font: FieldFont;
  fontSize: number;
  color: Colour;
  checkStyle: CheckStyle;
}

/** One change the field editor asks for. */
export type FieldChange =
  | { newRect: Rect }
  | { font: FieldFont }
  | { fontSize: number }
  | { color: Colour }
  | { checkStyle: CheckStyle };

export interface PickedField {
  pageIndex: number;
  key: string;
  name: string;
  kind: 'text' | 'checkbox';
  rect: Rect;
}

/** The picked field with what its editor needs, on the page that holds it. */
export interface FieldEditorProps extends PickedField {
  style: FieldStyle | null;
  busy: boolean;
  onChange: (change: FieldChange) => void;
  onDelete: () => void;
}

/** The key the page gives a field of the list: its name, "#" and its position. */
export function fieldKey(name: string, index: number): string {
  return `${name}#${index}`;
}

/** "text_1", "checkbox_2": the kind and the smallest number from 1 that no field of the document has. */
export function newFieldName(kind: 'text' | 'checkbox', fields: readonly FormField[]): string {
  const taken = new Set(fields.map((field) => field.name));
  for (let n = 1; ; n++) {
    const name = `${kind}_${n}`;
    if (!taken.has(name)) return name;
  }
}

/** What a fill of `name` would change: a check box's state as "true" or "false", else its value; null without such a field. */
export function currentValue(fields: readonly FormField[], name: string): string | null {
  const field = fields.find((f) => f.name === name);
  if (!field) return null;
  return field.kind === 'checkbox' ? String(field.isChecked ?? false) : (field.value ?? '');
}

/** Among the text and check-box fields named `name` on the page, the one closest to `near` (the first without it). */
export function findPick(fields: readonly FormField[], pageIndex: number, name: string, near?: Rect): PickedField | null {
  let best: PickedField | null = null;
  let bestDistance = Infinity;
  fields.forEach((field, index) => {
    if (field.pageIndex !== pageIndex || field.name !== name) return;
    if (field.kind !== 'text' && field.kind !== 'checkbox') return;
    const distance = near ? field.rect.reduce((sum, v, i) => sum + Math.abs(v - near[i]), 0) : 0;
    if (best && distance >= bestDistance) return;
    best = { pageIndex, key: fieldKey(name, index), name, kind: field.kind, rect: field.rect };
    bestDistance = distance;
  });
  return best;
}

export const FLATTEN_WITH_FIELDS =
  "Markup and filled-in form values become part of the page. Afterwards they can't be edited, moved or removed, and the form can't be filled in again." +
  '\n\nThis is what you want before sending a signed or marked-up document to someone else.';
export const FLATTEN_MARKUP =
  "Markup becomes part of the page. Afterwards it can't be edited, moved or removed." +
  '\n\nThis is what you want before sending a marked-up document to someone else.';

/** The toast after flattening: "Flattened 1 item, left 2 interactive (links and hidden markup). ⌘Z undoes it." */
export function flattenedText(flattened: number, skipped: number): string {
  if (flattened === 0) return 'Nothing to flatten — this document has no markup with a visible appearance.';
  let text = `Flattened ${flattened} item${flattened === 1 ? '' : 's'}`;
  if (skipped > 0) text += `, left ${skipped} interactive (links and hidden markup)`;
  return `${text}. ⌘Z undoes it.`;
}

export type FormsBackend = Pick<
  Backend,
  | 'listFormFields'
  | 'fillFormFields'
  | 'createFormField'
  | 'formFieldStyle'
  | 'updateFormField'
  | 'deleteAnnotation'
  | 'flattenDocument'
>;

export class FormWork {
  readonly #ed: DocumentContext;
  readonly #backend: FormsBackend;
  /** Finds the widget annotation of a field (the annotations list holds it). */
  readonly #annotations: () => readonly ListedAnnotation[];
  /** The current document's form fields. */
  fields = $state<FormField[]>([]);
  /** True while a fill runs: the panel's controls wait for it. */
  filling = $state(false);
  #picked = $state.raw<(PickedField & { tool: string }) | null>(null);
  #style = $state.raw<FieldStyle | null>(null);
  /** The field whose in-page input should take the focus. */
  focusRequest = $state<{ name: string; nonce: number } | null>(null);
  #nonce = 0;

  constructor(
    context: DocumentContext,
    backend: FormsBackend,
    annotations: () => readonly ListedAnnotation[],
  ) {
    this.#ed = context;
    this.#backend = backend;
    this.#annotations = annotations;
    followDocument(
      context,
      () => this.refresh(),
      () => {
        this.fields = [];
      },
    );
  }

  /** The form fields panel, the form tools and flattening. */
  get row(): FeatureRow {
    const panel = panelToggle(this.#ed.open);
    const running = () => this.#ed.running.has('flatten');
    return {
      ids: ['forms', 'flatten', 'addTextField', 'addCheckbox'],
      run: (id) => (id === 'flatten' ? void this.flatten() : panel.run(id)),
      state: (id) =>
        id === 'flatten'
          ? { disabled: running() || this.#ed.busy, busy: running() }
          : { selected: panel.selected(id), hidden: this.fields.length === 0 },
      panelApplies: () => this.fields.length > 0,
    };
  }

  async refresh(): Promise<void> {
    await reloadList(this.#ed, 'refreshFormFields', (handle) => this.#backend.listFormFields(handle), (list) => {
      this.fields = list;
    });
  }

  /** The picked field; a pick made with another tool, or in another document, is gone. */
  get picked(): PickedField | null {
    const pick = this.#picked;
    return pick && pick.tool === this.#ed.activeTool ? pick : null;
  }

  /** The picked field's style, once read. */
  get style(): FieldStyle | null {
    return this.picked ? this.#style : null;
  }

  // Filling ---------------------------------------------------------------------

  /** An in-page input changed: fills that one field unless the value is the one it has. */
  async fillFromPage(name: string, value: string): Promise<void> {
    if (currentValue(this.fields, name) === value) return;
    await this.fill({ [name]: value });
  }

  async fill(values: Record<string, string>): Promise<void> {
    const ed = this.#ed;
    if (!ed.doc || ed.busy) return;
    this.filling = true;
    try {
      await ed.runEdit((handle) => this.#backend.fillFormFields({ handle, values }));
    } finally {
      this.filling = false;
    }
  }

  // Creating, picking, changing and deleting ------------------------------------

  /** A field made with a form tool, named after its kind; a text field takes the focus. */
  async create(pageIndex: number, rect: Rect, kind: 'text' | 'checkbox'): Promise<void> {
    const ed = this.#ed;
    if (!ed.doc || ed.busy) return;
    const name = newFieldName(kind, this.fields);
    const answer = await ed.runEdit((handle) =>
      this.#backend.createFormField({ handle, pageIndex, rect, kind, name }),
    );
    if (!answer) return;
    await this.refresh();
    this.#pickByName(pageIndex, name, rect);
    if (kind === 'text') this.focusRequest = { name, nonce: ++this.#nonce };
  }

  /** A pick from the page, or null to drop it. */
  selectFromPage(pageIndex: number, field: PageField | null): void {
    if (!field) {
      this.dropPick();
      return;
    }
    this.#setPick({ pageIndex, key: field.key, name: field.name, kind: field.kind, rect: field.rect });
  }

  dropPick(): void {
    this.#picked = null;
    this.#style = null;
  }

  #pickByName(pageIndex: number, name: string, near?: Rect): void {
    const pick = findPick(this.fields, pageIndex, name, near);
    if (pick) this.#setPick(pick);
    else this.dropPick();
  }

  #setPick(pick: PickedField): void {
    const current = { ...pick, tool: this.#ed.activeTool };
    this.#picked = current;
    this.#style = null;
    void this.#readStyle(current);
  }

  async #readStyle(pick: PickedField & { tool: string }): Promise<void> {
    const ed = this.#ed;
    const doc = ed.doc;
    if (!doc) return;
    try {
      const style = (await this.#backend.formFieldStyle({
        handle: doc.handle,
        pageIndex: pick.pageIndex,
        name: pick.name,
        rect: pick.rect,
      })) as FieldStyle;
      if (this.#picked === pick) this.#style = style;
    } catch (error) {
      console.error('formFieldStyle failed:', error);
    }
  }

  /** One change from the field editor; the field stays picked. */
  async change(change: FieldChange): Promise<void> {
    const ed = this.#ed;
    const pick = this.picked;
    if (!ed.doc || !pick || ed.busy) return;
    const answer = await ed.runEdit((handle) =>
      this.#backend.updateFormField({ handle, pageIndex: pick.pageIndex, name: pick.name, rect: pick.rect, ...change }),
    );
    if (!answer) return;
    await this.refresh();
    this.#pickByName(pick.pageIndex, pick.name, 'newRect' in change ? change.newRect : pick.rect);
  }

  /** Deletes the picked field's widget, found among the page's annotations by its rectangle. */
  async deletePicked(): Promise<void> {
    const ed = this.#ed;
    const pick = this.picked;
    if (!ed.doc || !pick || ed.busy) return;
    const widget = this.#annotations().find(
      (a) =>
        a.pageIndex === pick.pageIndex &&
        a.subtype === 'Widget' &&
        a.rect.every((v, i) => Math.abs(v - pick.rect[i]) < 1),
    );
    if (!widget) return;
    this.dropPick();
    await ed.runEdit((handle) =>
      this.#backend.deleteAnnotation({ handle, pageIndex: pick.pageIndex, annotationId: widget.id }),
    );
  }

  // Flattening ----------------------------------------------------------------

  /** Asks, then bakes markup (and filled-in fields when there are any) into the pages as one edit. */
  async flatten(): Promise<void> {
    const ed = this.#ed;
    if (!ed.doc || ed.busy) return;
    const withFields = this.fields.length > 0;
    const confirmed = await askConfirm(withFields ? FLATTEN_WITH_FIELDS : FLATTEN_MARKUP, {
      title: 'Flatten',
      confirmLabel: withFields ? 'Flatten markup and fields' : 'Flatten markup',
    });
    if (!confirmed) return;
    const answer = await ed.runEdit(
      (handle) => this.#backend.flattenDocument({ handle, annotations: true, formFields: withFields }),
      { running: 'flatten' },
    );
    if (answer) showToast(flattenedText(Number(answer.flattened), Number(answer.skipped)), { title: 'Flatten' });
  }
}

/** One row of the form fields panel: a field name, its first field and all its widgets, in the order names first appear. */
export interface PanelRow {
  name: string;
  first: FormField;
  widgets: FormField[];
}

export function panelRows(fields: readonly FormField[]): PanelRow[] {
  const rows = new Map<string, PanelRow>();
  for (const field of fields) {
    const row = rows.get(field.name);
    if (row) row.widgets.push(field);
    else rows.set(field.name, { name: field.name, first: field, widgets: [field] });
  }
  return [...rows.values()];
}

/** What a choice field's selector shows: the selected option's label, else its value, else nothing. */
export function choiceShown(field: FormField): string {
  return field.options.find((option) => option.isSelected)?.label ?? field.value ?? '';
}
