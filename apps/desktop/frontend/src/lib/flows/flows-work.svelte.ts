// The flows dialog's state: the saved list (read once, stored whole), the
// view shown, the flow being edited and the dialog's one error line.
import type { Backend } from '../bridge/backend';
import { errorText } from '../bridge/errors';
import { askConfirm } from '../dialogs/dialog-host.svelte';
import { translate } from '../i18n/locale.svelte';
import {
  addStep,
  copyFlow,
  flowFromTemplate,
  moveStep,
  newFlow,
  readStoredFlows,
  removeStep,
  storedText,
  withFlowSaved,
} from './flow-rules';
import type { FlowTemplate, SavedFlow, StepCatalogEntry } from './model';

export type FlowsView = 'list' | 'edit' | 'run';

export type FlowsBackend = Pick<Backend, 'loadFlows' | 'saveFlows'>;

export class FlowsWork {
  flows = $state<SavedFlow[]>([]);
  loaded = $state(false);
  error = $state<string | null>(null);
  view = $state<FlowsView>('list');
  /** The copy being edited; saved flows change only on "Save flow". */
  draft = $state<SavedFlow | null>(null);
  isNew = $state(false);
  expanded = $state<number | null>(null);
  query = $state('');
  /** The flow of the run view, and a count that makes each opening of it fresh. */
  runTarget = $state<SavedFlow | null>(null);
  runOpening = $state(0);
  running = $state(false);

  readonly #backend: FlowsBackend;
  #loading: Promise<void> | null = null;
  /**
   * Why the saved flows could not be read, when they could not. Storing then
   * would replace the user's file with whatever this page holds, so it is refused.
   */
  #unreadable: string | null = null;

  constructor(backend: FlowsBackend) {
    this.#backend = backend;
  }

  /** Reads the saved flows the first time only. */
  load(): Promise<void> {
    this.#loading ??= this.#read();
    return this.#loading;
  }

  async #read(): Promise<void> {
    let reason: string;
    try {
      const stored = readStoredFlows(await this.#backend.loadFlows());
      if (stored.ok) {
        this.flows = stored.flows;
        this.loaded = true;
        return;
      }
      reason = stored.reason;
    } catch (error) {
      reason = errorText(error);
    }
    this.#unreadable = reason;
    this.loaded = true;
    this.error = translate("Couldn't read your saved flows, so they won't be overwritten: {error}", { error: reason });
  }

  /**
   * Changes the list, once it has been read, and stores it whole; a failure
   * keeps the changed list in memory.
   */
  async change(update: (flows: SavedFlow[]) => SavedFlow[]): Promise<void> {
    await this.load();
    const list = update(this.flows);
    this.flows = list;
    if (this.#unreadable !== null) {
      this.error = translate("Couldn't save your flows: {error}", {
        error: translate("the saved flows couldn't be read ({reason}), and saving would replace them", {
          reason: this.#unreadable,
        }),
      });
      return;
    }
    try {
      await this.#backend.saveFlows(storedText(list));
    } catch (error) {
      this.error = translate("Couldn't save your flows: {error}", { error: errorText(error) });
    }
  }

  // Views ---------------------------------------------------------------------

  #startEditing(flow: SavedFlow, isNew: boolean): void {
    this.draft = flow;
    this.isNew = isNew;
    this.expanded = null;
    this.query = '';
    this.view = 'edit';
  }

  startNew(): void {
    this.#startEditing(newFlow(translate('Untitled flow')), true);
  }

  useTemplate(template: FlowTemplate): void {
    this.#startEditing(flowFromTemplate(template), true);
  }

  edit(flow: SavedFlow): void {
    this.#startEditing(copyFlow(flow), false);
  }

  openRun(flow: SavedFlow): void {
    this.runTarget = flow;
    this.runOpening += 1;
    this.error = null;
    this.view = 'run';
  }

  /** Back to the list; the flow being edited is dropped. Nothing happens while a run is going on. */
  back(): void {
    if (this.running) return;
    this.view = 'list';
    this.draft = null;
    this.runTarget = null;
  }

  async saveDraft(): Promise<void> {
    if (!this.draft) return;
    const draft = this.draft;
    this.back();
    await this.change((flows) => withFlowSaved(flows, draft));
  }

  async deleteFlow(flow: SavedFlow): Promise<void> {
    const confirmed = await askConfirm(translate('Delete “{name}”? This can’t be undone.', { name: flow.name }), {
      title: translate('Delete flow'),
      confirmLabel: translate('Delete'),
      destructive: true,
    });
    if (!confirmed) return;
    await this.change((flows) => flows.filter((entry) => entry.id !== flow.id));
  }

  // Steps of the flow being edited ----------------------------------------------------

  addStep(entry: StepCatalogEntry): void {
    if (this.draft) this.expanded = addStep(this.draft.steps, entry);
  }

  moveStep(from: number, to: number): void {
    if (this.draft) this.expanded = moveStep(this.draft.steps, from, to, this.expanded);
  }

  removeStep(index: number): void {
    if (this.draft) this.expanded = removeStep(this.draft.steps, index);
  }

  toggleStep(index: number): void {
    this.expanded = this.expanded === index ? null : index;
  }
}
