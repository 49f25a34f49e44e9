// Records of the log centre's commands.

/** One file of the core's log catalogue (`list_log_files`). */
export interface LogFileEntry {
  id: string;
  label: string;
  path: string;
  exists: boolean;
  size_bytes: number;
  last_modified_ms: number | null;
}

/** A page of lines read backwards from a file (`get_log_file_page`), oldest line first. */
export interface LogFilePage {
  file: LogFileEntry;
  before_offset: number | null;
  next_before_offset: number | null;
  has_more: boolean;
  truncated: boolean;
  bytes_read: number;
  lines: string[];
}

/** The last matching entries of a file and the count of all (`search_log_file`). */
export interface LogSearchResult {
  file: LogFileEntry;
  keyword: string;
  entries: string[];
  total_matches: number;
  truncated: boolean;
}
