// Which row of the contents panel the view is in.

/** The active contents row: the last with a page not beyond the current one. */
export function activeOutlineIndex(entries: readonly { pageIndex: number | null }[], currentPage: number): number {
  let active = -1;
  entries.forEach((entry, index) => {
    if (entry.pageIndex !== null && entry.pageIndex <= currentPage) active = index;
  });
  return active;
}
