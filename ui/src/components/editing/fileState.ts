// The state of one file in an editor that reads it from the core and saves it back: what the
// listing says of it, the text shown and the text last read or written, and the request flags.
export interface FileState {
  listed: boolean;
  exists: boolean;
  path: string;
  content: string;
  savedContent: string;
  loaded: boolean;
  loading: boolean;
  saving: boolean;
  error: string | null;
}

export const newFileState = (): FileState => ({
  listed: false,
  exists: false,
  path: '',
  content: '',
  savedContent: '',
  loaded: false,
  loading: false,
  saving: false,
  error: null,
});
